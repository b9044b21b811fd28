// What the exports make of the records: the points whose plan position the files hold, the
// instrument setups and the observations made from each.
//
// The recordings use the surveying axes: X north, Y east, angles clockwise from north. CAD and GIS
// formats use x east, y north; every writer swaps the axes itself.
//
// The survey is built as the records come (CSurveyBuilder): each is kept in a few dozen bytes, its
// texts and the values it has packed into the survey's own store, so that a survey of a large file
// takes a fraction of the records it comes from.
#pragma once

#include "cli/convert/Records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli::exporting {

// The values a record may have, in the order they are packed.
enum class SurveyValue : std::uint8_t {
    X,
    Y,
    Z,
    SlopeDistance,
    HorizontalDistance,
    HeightDifference,
    HorizontalAngle,
    VerticalAngle,
    TargetHeight,
    InstrumentHeight,
    Temperature,
    Pressure,
};
constexpr int kSurveyValues = 12;

// A record as the survey keeps it: what a writer needs of it. Its texts and values live in the
// survey's store.
class SurveyRecord {
public:
    std::size_t index = 0;  // the record's place in the run, from 0
    std::uint32_t file = 0; // index into the file list
    std::uint32_t line = 0;
    RecordKind kind = RecordKind::Values;
    bool pointRecord = false;
    bool targetHeightLater = false, instrumentHeightLater = false;

private:
    friend class CSurveyBuilder;
    std::uint16_t present_ = 0;
    // It holds the coordinates the instrument recorded for the observation on the line before.
    bool recordedForPrevious_ = false;

public:
    bool RecordedForPrevious() const { return recordedForPrevious_; }
    std::string_view Name() const { return {data_, nameLength_}; }
    std::string_view Code() const { return {data_ + nameLength_, codeLength_}; }
    bool Has(SurveyValue value) const { return (present_ & Bit(value)) != 0; }
    std::optional<double> Get(SurveyValue value) const;

    std::optional<double> X() const { return Get(SurveyValue::X); }
    std::optional<double> Y() const { return Get(SurveyValue::Y); }
    std::optional<double> Z() const { return Get(SurveyValue::Z); }

private:
    static std::uint16_t Bit(SurveyValue value) {
        return static_cast<std::uint16_t>(1u << static_cast<unsigned>(value));
    }
    const char* data_ = nullptr; // the name, the code, then the values present, unaligned
    std::uint32_t nameLength_ = 0, codeLength_ = 0;
};

// A point with a plan position: recorded by the instrument, or computed from a polar observation.
struct SurveyPoint {
    const SurveyRecord* record = nullptr; // where it comes from: its file, line, name and code
    bool station = false;                 // an instrument setup: observations were made from it
    bool computed = false;                // coordinates computed from the record's observation, not recorded
    double x = 0, y = 0;                  // X north, Y east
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
    const SurveyRecord* station = nullptr; // the station record; null for observations made before any
    std::vector<const SurveyRecord*> observations; // in file order: the backsight, if any, first
    std::vector<Sight> sights;                     // one for each of observations, in the same order
};

// An observation whose coordinates the instrument recorded too, where they and the ones computed
// from the observation differ by more than kCheckTolerance in plan or height.
struct CoordinateDifference {
    const SurveyRecord* observation = nullptr;
    std::size_t point = kNoPoint; // the recorded point, index into Survey::points
    double x = 0, y = 0;          // computed
    std::optional<double> z;
};
constexpr double kCheckTolerance = 0.005; // metres

// The records of a survey in blocks that never move, so that what points to one stays valid; an
// index finds its block by a shift.
class CSurveyRecords {
public:
    const SurveyRecord& operator[](std::size_t index) const {
        return blocks_[index >> kShift][index & kMask];
    }
    std::size_t size() const { return size_; }
    void push_back(const SurveyRecord& record) {
        if ((size_ & kMask) == 0)
            blocks_.push_back(std::make_unique<SurveyRecord[]>(kMask + 1));
        blocks_.back()[size_ & kMask] = record;
        ++size_;
    }

private:
    static constexpr unsigned kShift = 12;
    static constexpr std::size_t kMask = (std::size_t{1} << kShift) - 1;
    std::vector<std::unique_ptr<SurveyRecord[]>> blocks_;
    std::size_t size_ = 0;
};

// The texts and values of the records, in blocks that never move.
class CSurveyStore {
public:
    // A copy of size bytes, kept as long as the store.
    char* Allocate(std::size_t size);

private:
    static constexpr std::size_t kBlock = 1 << 16;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

struct Survey {
    Survey() = default;
    Survey(Survey&&) = default;
    Survey& operator=(Survey&&) = default;
    // The points and setups point into records.
    Survey(const Survey&) = delete;
    Survey& operator=(const Survey&) = delete;

    CSurveyRecords records;          // every record of the run, in order
    std::vector<SurveyPoint> points; // in file order: every record with X and Y, every computed point
    std::vector<Setup> setups;       // in file order; those without a station come first in their file
    std::vector<std::string> files;  // names, as given on the command line
    std::vector<CoordinateDifference> differences;
    // The records that are no point and belong to no setup, in file order: a line with a height only,
    // an observation without angles or distances before any setup.
    std::vector<const SurveyRecord*> unplaced;
    // The point of the same file with that name, the last one before the observation when there are
    // several, else the first after it; null when the file holds no coordinates for that name.
    const SurveyPoint* Target(const SurveyRecord& observation) const;
    // Makes the index that Target looks names up in, which the first Target makes otherwise: after
    // it, Target may be called on several threads at once.
    void IndexNames() const;
    // The point of a record with coordinates, or of an observation reduced; null for any other.
    const SurveyPoint* PointOf(const SurveyRecord& record) const;

    CSurveyStore store;

private:
    // Indexes into points, by file, name and then file order; made by the first Target, as only
    // some writers need it.
    mutable std::vector<std::size_t> byName_;
    mutable bool named_ = false;
};

bool HasPosition(const SurveyRecord& record);
// The record holds an angle or a distance.
bool HasMeasurement(const SurveyRecord& record);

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
class CSurveyBuilder {
public:
    // Keeps what the survey needs of the record; records come in the order of the run.
    void Add(const Record& record);
    // The survey of the records added. progress, if set, is told the share done in percent. Without
    // setups the survey's setups are left empty: what is computed from them is there all the same.
    Survey Finish(const std::vector<FileResult>& files, const std::function<void(float)>& progress = {},
                  bool setups = true);

private:
    Survey survey_;
    const SurveyRecord* previous_ = nullptr; // the record added last
};

// The survey of records, all at once.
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
    // Told the share of the writing done, in percent, now and then; may be empty.
    std::function<void(float)> progress;
};

// Calls progress (if set) about every 1/256 of count items; Step at each item.
class CProgressSteps {
public:
    CProgressSteps(const std::function<void(float)>& progress, std::size_t count)
        : progress_(progress), count_(count), every_(count / 256 + 1) {}
    void Step(std::size_t done) {
        if (progress_ && done % every_ == 0)
            progress_(100.0f * static_cast<float>(done) / static_cast<float>(count_));
    }
    // done items, where they come in pieces: told when a 1/256 was passed since the last time.
    void Reach(std::size_t done) {
        if (progress_ && done / every_ != reached_ / every_)
            progress_(100.0f * static_cast<float>(done) / static_cast<float>(count_));
        reached_ = done;
    }

private:
    const std::function<void(float)>& progress_;
    std::size_t count_, every_;
    std::size_t reached_ = 0;
};

// The decimals of Number: every digit that a recording holds, in metres and degrees.
constexpr int kNumberDecimals = 8;

// value in fixed notation rounded to kNumberDecimals decimals, without trailing zeros ("30.4803048",
// "152.41", "0"), which drops the noise of a unit's conversion.
std::string Number(double value);
// The room WriteNumber needs: the largest doubles have 309 digits before the point.
constexpr std::size_t kMaxNumberChars = 330;
// Number's text at out, which has room for kMaxNumberChars; gives the end of the text.
char* WriteNumber(char* out, double value);

// value rounded to that many decimals: the double nearest to the decimal, which a writer that keeps
// the shortest digits then writes as that decimal. Values too large to have such decimals stay as
// they are; -0 becomes 0.
double Rounded(double value, int decimals);

// The points of a file, as CAD and GIS see them: x east, y north.
struct PlanBounds {
    double minEast = 0, maxEast = 0, minNorth = 0, maxNorth = 0;
    bool empty = true;
    void Add(double east, double north);
};
PlanBounds BoundsOf(const Survey& survey);

} // namespace cli::exporting
