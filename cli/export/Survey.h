// What the exports make of the records: the points whose plan position the files hold, the
// instrument setups and the observations made from each.
//
// The recordings use the surveying axes: X north, Y east, angles clockwise from north. CAD and GIS
// formats use x east, y north; every writer swaps the axes itself.
#pragma once

#include "cli/Records.h"

#include <cstddef>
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

struct Setup {
    const Record* station = nullptr;         // the station record; null for observations made before any
    std::vector<const Record*> observations; // in file order
};

struct Survey {
    std::vector<SurveyPoint> points; // in file order, every record with X and Y
    std::vector<Setup> setups;       // in file order; those without a station come first in their file
    std::vector<std::string> files;  // names, as given on the command line
    // The point of the same file with that name, the last one before the observation when there are
    // several, else the first after it; null when the file holds no coordinates for that name.
    const Record* Target(const Record& observation) const;

    // The points by file and name, each list in file order.
    std::map<std::pair<std::size_t, std::string>, std::vector<const Record*>> byName;
};

bool HasPosition(const Record& record);

// Setups are the module's point records (BeginPoint: a station in M5, a coordinate point with its
// instrument height in R4, R5 and REC500) that observations follow in their file. A station record
// of the same name right after an observation holds the coordinates the instrument computed for that
// observation, so it is a point and not a setup; observations go to the setup before them.
Survey BuildSurvey(const std::vector<Record>& records, const std::vector<FileResult>& files);

struct ExportOptions {
    std::string columns = "PNEZD"; // points: P name, N northing X, E easting Y, Z elevation, D code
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
