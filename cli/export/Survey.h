// What the exports make of the records: the points whose plan position the files hold, the
// instrument setups and the observations made from each.
//
// The recordings use the surveying axes: X north, Y east, angles clockwise from north. CAD and GIS
// formats use x east, y north; every writer swaps the axes itself.
#pragma once

#include "cli/Records.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli::exporting {

// A point with a plan position: recorded by the instrument, or computed from a polar observation.
struct SurveyPoint {
    const Record* record = nullptr; // where it comes from: its file, line, name and code
    bool station = false;           // an instrument setup: observations were made from it
    bool computed = false;          // coordinates computed from the record's observation, not recorded
    double x = 0, y = 0;            // X north, Y east
    std::optional<double> z;
};

constexpr std::size_t kNoPoint = SIZE_MAX;

// What the survey takes from one observation of a setup.
struct Sight {
    // The setup's orientation: in these recordings the backsight (Hz and V, no distance) is the
    // observation just before the station's own line, and its Hz is read before orientation.
    bool backsight = false;
    // The heights in force for it: the last ones its file recorded before it.
    std::optional<double> instrumentHeight, targetHeight;
    // Index into Survey::points of the point it fixes: the coordinates the instrument recorded for
    // it, or those computed from it; kNoPoint when it fixes none.
    std::size_t point = kNoPoint;
};

struct Setup {
    const Record* station = nullptr;         // the station record; null for observations made before any
    std::vector<const Record*> observations; // in file order: the backsight, if any, first
    std::vector<Sight> sights;               // one for each of observations, in the same order
};

// An observation whose coordinates the instrument recorded too, where they and the ones computed
// from the observation differ by more than kCheckTolerance in plan or height.
struct CoordinateDifference {
    const Record* observation = nullptr;
    std::size_t point = kNoPoint; // the recorded point, index into Survey::points
    double x = 0, y = 0;          // computed
    std::optional<double> z;
};
constexpr double kCheckTolerance = 0.005; // metres

struct Survey {
    std::vector<SurveyPoint> points; // in file order: every record with X and Y, every computed point
    std::vector<Setup> setups;       // in file order; those without a station come first in their file
    std::vector<std::string> files;  // names, as given on the command line
    std::vector<CoordinateDifference> differences;
    // The records that are no point and belong to no setup, in file order: a line with a height only,
    // an observation without angles or distances before any setup.
    std::vector<const Record*> unplaced;
    // The point of the same file with that name, the last one before the observation when there are
    // several, else the first after it; null when the file holds no coordinates for that name.
    const SurveyPoint* Target(const Record& observation) const;

    // The points by file and name, indexes into points, each list in file order.
    std::map<std::pair<std::size_t, std::string>, std::vector<std::size_t>> byName;
};

bool HasPosition(const Record& record);
// The record holds an angle or a distance.
bool HasMeasurement(const Record& record);

// Setups are the module's point records (BeginPoint: a station in M5, a coordinate point in R4, R5
// and REC500) that observations with a distance follow in their file. A record with coordinates and
// the name of the observation on the line before it holds the coordinates the instrument computed
// for that observation, so it is a point and not a setup. Observations go to the setup before them; an
// observation without a distance just before a setup's station is that setup's backsight.
//
// An observation with Hz and a distance (HD, or SD with V) from a station with coordinates, whose
// coordinates the instrument did not record, gets computed ones: X = Xs + HD cos Hz,
// Y = Ys + HD sin Hz and, where V, the station's Z and both heights are known,
// Z = Zs + ih + SD cos V - th, to a tenth of a millimetre. Hz is taken as recorded, already
// oriented. A backsight is not reduced.
Survey BuildSurvey(const std::vector<Record>& records, const std::vector<FileResult>& files);

// "FILE:LINE: text" for a difference, in English.
std::string DifferenceText(const Survey& survey, const CoordinateDifference& difference);
// Writes the survey's differences to stderr, one line each.
void ReportDifferences(const Survey& survey);

struct ExportOptions {
    // points: P name, N northing X, E easting Y, Z elevation, D code, C whether the coordinates
    // were recorded or computed
    std::string columns = "PNEZD";
    char delimiter = ',';
    bool layerPerCode = false; // DXF: the points of each code on a layer of their own
    std::string crs;           // "EPSG:NNNN": the coordinate system of the recording's X and Y
    std::string date;          // LandXML: "YYYY-MM-DD" and "HH:MM:SS" of the run
    std::string time;
};

// The decimals of Number: every digit that a recording holds, in metres and degrees.
constexpr int kNumberDecimals = 8;

// value in fixed notation rounded to kNumberDecimals decimals, without trailing zeros ("30.4803048",
// "152.41", "0"), which drops the noise of a unit's conversion.
std::string Number(double value);

// The points of a file, as CAD and GIS see them: x east, y north.
struct PlanBounds {
    double minEast = 0, maxEast = 0, minNorth = 0, maxNorth = 0;
    bool empty = true;
    void Add(double east, double north);
};
PlanBounds BoundsOf(const Survey& survey);

} // namespace cli::exporting
