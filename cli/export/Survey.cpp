#include "Survey.h"

#include "TextBuffer.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace cli::exporting {

bool HasPosition(const SurveyRecord& record) {
    return record.kind != RecordKind::Values && record.Has(SurveyValue::X) && record.Has(SurveyValue::Y);
}

bool HasMeasurement(const SurveyRecord& record) {
    return record.Has(SurveyValue::HorizontalAngle) || record.Has(SurveyValue::VerticalAngle) ||
           record.Has(SurveyValue::SlopeDistance) || record.Has(SurveyValue::HorizontalDistance) ||
           record.Has(SurveyValue::HeightDifference);
}

std::optional<double> SurveyRecord::Get(SurveyValue value) const {
    if (!Has(value))
        return std::nullopt;
    // The values before this one are packed ahead of it: count them a byte at a time.
    static constexpr auto kBits = [] {
        std::array<std::uint8_t, 256> bits{};
        for (std::size_t b = 1; b < bits.size(); ++b)
            bits[b] = static_cast<std::uint8_t>(bits[b >> 1] + (b & 1));
        return bits;
    }();
    const auto before = static_cast<unsigned>(present_ & (Bit(value) - 1u));
    const std::size_t offset = kBits[before & 0xFFu] + kBits[before >> 8];
    double result = 0;
    std::memcpy(&result, data_ + nameLength_ + codeLength_ + offset * sizeof(double), sizeof(double));
    return result;
}

char* CSurveyStore::Allocate(std::size_t size) {
    if (size > left_) {
        // A large piece gets a block of its own; the free rest of the current one stays in use.
        if (size > kBlock / 4) {
            blocks_.push_back(std::make_unique<char[]>(size));
            return blocks_.back().get();
        }
        blocks_.push_back(std::make_unique<char[]>(kBlock));
        free_ = blocks_.back().get();
        left_ = kBlock;
    }
    char* const piece = free_;
    free_ += size;
    left_ -= size;
    return piece;
}

void CSurveyBuilder::Add(const Record& record) {
    const std::optional<double>* const values[kSurveyValues] = {
        &record.x,
        &record.y,
        &record.z,
        &record.slopeDistance,
        &record.horizontalDistance,
        &record.heightDifference,
        &record.horizontalAngle,
        &record.verticalAngle,
        &record.targetHeight,
        &record.instrumentHeight,
        &record.temperature,
        &record.pressure,
    };
    SurveyRecord kept;
    kept.index = survey_.records.size();
    kept.file = static_cast<std::uint32_t>(record.file);
    kept.line = record.line;
    kept.kind = record.kind;
    kept.pointRecord = record.pointRecord;
    kept.targetHeightLater = record.targetHeightLater;
    kept.instrumentHeightLater = record.instrumentHeightLater;
    std::size_t count = 0;
    for (int v = 0; v < kSurveyValues; ++v) {
        if (values[v]->has_value()) {
            kept.present_ = static_cast<std::uint16_t>(kept.present_ | (1u << static_cast<unsigned>(v)));
            ++count;
        }
    }
    // Texts beyond what a length holds are cut; no line of a recording comes near.
    const std::size_t nameLength = std::min<std::size_t>(record.name.size(), UINT32_MAX / 4);
    const std::size_t codeLength = std::min<std::size_t>(record.code.size(), UINT32_MAX / 4);
    const std::size_t size = nameLength + codeLength + count * sizeof(double);
    if (size > 0) {
        char* data = survey_.store.Allocate(size);
        kept.data_ = data;
        std::memcpy(data, record.name.data(), nameLength);
        std::memcpy(data + nameLength, record.code.data(), codeLength);
        data += nameLength + codeLength;
        for (const std::optional<double>* value : values) {
            if (value->has_value()) {
                std::memcpy(data, &**value, sizeof(double));
                data += sizeof(double);
            }
        }
    }
    kept.nameLength_ = static_cast<std::uint32_t>(nameLength);
    kept.codeLength_ = static_cast<std::uint32_t>(codeLength);
    // The instrument writes the coordinates of an observation on the next line; the same name further
    // on may be another point.
    if (const SurveyRecord* previous = previous_) {
        const bool nextLine = previous->line == 0 || kept.line == previous->line + 1;
        kept.recordedForPrevious_ = previous->file == kept.file && HasPosition(kept) &&
                                    previous->kind == RecordKind::Observation && !HasPosition(*previous) &&
                                    nextLine && previous->Name() == kept.Name();
    }
    survey_.records.push_back(kept);
    previous_ = &survey_.records[survey_.records.size() - 1];
}

namespace {

// The digits of n at out, without leading zeros; gives the end.
char* WriteWhole(char* out, std::uint64_t n) {
    char digits[20];
    char* begin = digits + sizeof digits;
    do {
        *--begin = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    const auto count = static_cast<std::size_t>(digits + sizeof digits - begin);
    std::memcpy(out, begin, count);
    return out + count;
}

} // namespace

namespace {

// units / 10^Places in fixed notation, the fraction's trailing zeros dropped; a minus sign when
// negative, unless it rounded to zero.
template <int Places> char* WriteScaled(char* out, bool negative, std::uint64_t units) {
    static_assert(Places > 0 && Places <= 9, "the fraction must fit 32 bits");
    std::uint32_t scale = 1;
    for (int p = 0; p < Places; ++p)
        scale *= 10;
    if (negative && units != 0)
        *out++ = '-';
    out = WriteWhole(out, units / scale);
    auto fraction = static_cast<std::uint32_t>(units % scale);
    if (fraction == 0)
        return out;
    int digits = Places;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    *out++ = '.';
    for (int d = digits - 1; d >= 0; --d, fraction /= 10)
        out[d] = static_cast<char>('0' + fraction % 10);
    return out + digits;
}

} // namespace

char* WriteNumber(char* out, double value) {
    // Fixed notation: survey and CAD programs do not all read exponents. Eight decimals keep what the
    // recordings hold: lengths to 0.1 mm in metres, and 0.0001 ft is 0.00003048 m; 0.001 mil is
    // 0.00005625 degrees, 0.00001 gon 0.000009; a DMS angle's 0.01" (no finite decimal of a degree)
    // is kept to 2e-5". They drop the noise of the conversions: 100.001 ft is 30.480304800000003 as
    // a double and is written 30.4803048. Below 1e7 a conversion errs by less than 5e-9, so the
    // decimals are the recorded ones; whole millionths, most values of a recording, read as the CSV
    // writes them.
    static_assert(kNumberDecimals == 8, "the format below writes eight decimals");
    const double magnitude = std::fabs(value);
    if (magnitude < 1e7) {
        if (magnitude == 0) {
            // A recorded -0 is written as the CSV writes it.
            if (std::signbit(value))
                *out++ = '-';
            *out++ = '0';
            return out;
        }
        // Most values lie within 5e-9 of a whole number of millionths m, so rounding to eight
        // decimals gives m's digits. m / 1e6 errs by half a unit in the last place at most, under
        // 1e-9 below 1e7, and the difference is exact: within 4e-9 the value is within 5e-9 of m.
        const auto millionths = static_cast<std::int64_t>(magnitude * 1e6 + 0.5);
        if (std::fabs(magnitude - static_cast<double>(millionths) / 1e6) <= 4e-9) {
            return WriteScaled<6>(out, value < 0, static_cast<std::uint64_t>(millionths));
        }
    }
    // Below 2^25 the value times 1e8 is below 2^52, and an FMA gives what its product lost: the exact
    // product is product + error. product's fraction is a multiple of its unit in the last place
    // (at most 0.5), and error is at most half of one, so only where the fraction is 0.5 does error
    // decide; an exact half goes to the even neighbour, as fmt does.
    if (magnitude < 33554432.0) {
        const double product = magnitude * 1e8;
        const double error = std::fma(magnitude, 1e8, -product);
        const double whole = std::floor(product);
        const double fraction = product - whole;
        auto units = static_cast<std::uint64_t>(whole);
        if (fraction > 0.5 || (fraction == 0.5 && (error > 0 || (error == 0 && (units & 1) != 0))))
            ++units;
        return WriteScaled<8>(out, value < 0, units);
    }
    char* end = fmt::format_to(out, FMT_COMPILE("{:.8f}"), value);
    const char* const point = std::find(out, end, '.');
    if (point != end) {
        while (end[-1] == '0')
            --end;
        if (end - 1 == point)
            --end;
    }
    // A negative value that rounds to zero is zero.
    if (end - out == 2 && out[0] == '-' && out[1] == '0' && value != 0) {
        out[0] = '0';
        --end;
    }
    return end;
}

std::string Number(double value) {
    char text[kMaxNumberChars];
    return std::string(text, WriteNumber(text, value));
}

double Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    if (!(std::fabs(scaled) < 4e15))
        return value;
    return std::round(scaled) / scale + 0.0;
}

void PlanBounds::Add(double east, double north) {
    if (empty) {
        minEast = maxEast = east;
        minNorth = maxNorth = north;
        empty = false;
        return;
    }
    minEast = std::min(minEast, east);
    maxEast = std::max(maxEast, east);
    minNorth = std::min(minNorth, north);
    maxNorth = std::max(maxNorth, north);
}

PlanBounds BoundsOf(const Survey& survey) {
    PlanBounds bounds;
    for (const SurveyPoint& point : survey.points)
        bounds.Add(point.y, point.x);
    return bounds;
}

namespace {

// A point's place in the order of Survey::byName: by file, then name, then file order. The first
// eight bytes of the name, as a number whose order is theirs, decide most comparisons.
struct NameKey {
    std::uint32_t file;
    std::uint64_t start;
    std::string_view name;
    std::size_t point;

    NameKey(std::uint32_t inFile, std::string_view text, std::size_t index)
        : file(inFile), start(0), name(text), point(index) {
        for (std::size_t i = 0; i < 8; ++i)
            start = start << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    }
    bool operator<(const NameKey& other) const {
        if (file != other.file)
            return file < other.file;
        if (start != other.start)
            return start < other.start;
        if (const int order = name.compare(other.name); order != 0)
            return order < 0;
        return point < other.point;
    }
};

// The order of Survey::byName.
struct ByName {
    const Survey& survey;
    std::pair<std::size_t, std::string_view> Key(std::size_t point) const {
        const SurveyRecord& record = *survey.points[point].record;
        return {record.file, record.Name()};
    }
    bool operator()(std::size_t a, const std::pair<std::size_t, std::string_view>& b) const {
        return Key(a) < b;
    }
    bool operator()(const std::pair<std::size_t, std::string_view>& a, std::size_t b) const {
        return a < Key(b);
    }
};

} // namespace

void Survey::IndexNames() const {
    if (named_)
        return;
    std::vector<NameKey> keys;
    keys.reserve(points.size());
    for (std::size_t p = 0; p < points.size(); ++p)
        keys.emplace_back(points[p].record->file, points[p].record->Name(), p);
    SortInParallel(keys, std::less<>());
    byName_.resize(points.size());
    for (std::size_t p = 0; p < points.size(); ++p)
        byName_[p] = keys[p].point;
    named_ = true;
}

const SurveyPoint* Survey::Target(const SurveyRecord& observation) const {
    if (observation.Name().empty())
        return nullptr;
    IndexNames();
    const auto [first, last] = std::equal_range(
        byName_.begin(), byName_.end(),
        std::pair<std::size_t, std::string_view>{observation.file, observation.Name()}, ByName{*this});
    const SurveyPoint* best = nullptr;
    for (auto it = first; it != last; ++it) {
        const SurveyPoint& point = points[*it];
        if (point.record->index < observation.index)
            best = &point;
        else
            return best != nullptr ? best : &point;
    }
    return best;
}

const SurveyPoint* Survey::PointOf(const SurveyRecord& record) const {
    // The points are in the order of their records.
    const auto found = std::lower_bound(
        points.begin(), points.end(), record.index,
        [](const SurveyPoint& point, std::size_t index) { return point.record->index < index; });
    return found != points.end() && found->record == &record ? &*found : nullptr;
}

namespace {

bool IsObservation(const SurveyRecord& record) { return record.kind == RecordKind::Observation; }
bool HasDistance(const SurveyRecord& record) {
    return record.Has(SurveyValue::SlopeDistance) || record.Has(SurveyValue::HorizontalDistance);
}

// Sine and cosine of an angle in degrees, exact at multiples of 90°: a sight along an axis or a level
// one keeps the station's coordinate or height exactly. False for an angle that is not finite.
bool SinCosDegrees(double degrees, double& sine, double& cosine) {
    if (!std::isfinite(degrees))
        return false;
    double turn = std::fmod(degrees, 360.0);
    if (turn < 0)
        turn += 360.0;
    const double quadrant = std::floor(turn / 90.0 + 0.5); // 0 to 4
    const double rest = (turn - quadrant * 90.0) * (3.14159265358979323846 / 180.0);
    const double s = std::sin(rest), c = std::cos(rest);
    switch (static_cast<int>(quadrant) % 4) {
    case 0:
        sine = s, cosine = c;
        break;
    case 1:
        sine = c, cosine = -s;
        break;
    case 2:
        sine = -s, cosine = -c;
        break;
    default:
        sine = -c, cosine = s;
        break;
    }
    return true;
}

// Computed coordinates to a tenth of a millimetre, finer than the recordings' millimetres (or
// thousandths of a foot): the digits beyond say nothing about the point.
double ToTenthMillimetre(double value) {
    return std::fabs(value) < 1e11 ? std::round(value * 1e4) / 1e4 : value;
}

struct Polar {
    double x = 0, y = 0;
    std::optional<double> z;
};

// The coordinates an observation gives from its station, if it gives any.
std::optional<Polar> Reduce(const SurveyRecord& station, const SurveyRecord& observation,
                            const Sight& sight) {
    const std::optional<double> hz = observation.Get(SurveyValue::HorizontalAngle);
    if (!HasPosition(station) || !hz)
        return std::nullopt;
    const std::optional<double> v = observation.Get(SurveyValue::VerticalAngle);
    const std::optional<double> sd = observation.Get(SurveyValue::SlopeDistance);
    const std::optional<double> hd = observation.Get(SurveyValue::HorizontalDistance);
    double sinV = 0, cosV = 0;
    const bool hasV = v && SinCosDegrees(*v, sinV, cosV);
    double horizontal = 0;
    if (hd)
        horizontal = *hd;
    else if (sd && hasV)
        horizontal = *sd * sinV;
    else
        return std::nullopt;
    double sinHz = 0, cosHz = 0;
    if (!SinCosDegrees(*hz, sinHz, cosHz))
        return std::nullopt;
    Polar polar;
    const double stationX = *station.X(), stationY = *station.Y();
    polar.x = ToTenthMillimetre(stationX + horizontal * cosHz);
    polar.y = ToTenthMillimetre(stationY + horizontal * sinHz);
    if (!std::isfinite(polar.x) || !std::isfinite(polar.y))
        return std::nullopt;
    const std::optional<double> stationZ = station.Z();
    if (stationZ && hasV && sight.instrumentHeight && sight.targetHeight) {
        std::optional<double> rise;
        if (sd)
            rise = *sd * cosV;
        else if (sinV != 0)
            rise = horizontal * cosV / sinV;
        if (rise) {
            const double z = *stationZ + *sight.instrumentHeight + *rise - *sight.targetHeight;
            if (std::isfinite(z))
                polar.z = ToTenthMillimetre(z);
        }
    }
    return polar;
}

} // namespace

namespace {

// The rules of the survey applied to its records, in four passes: the setups found, the records
// sequenced into setups and points in blocks, the records nothing holds collected, and each sight and
// difference linked to its point.
class CSurveyFinish {
public:
    CSurveyFinish(Survey& survey, const std::function<void(float)>& progress, bool setups)
        : survey_(survey), records_(survey.records), count_(records_.size()), setups_(setups),
          bar_(progress, 4 * count_ + 1), isSetup_(count_, false), placed_(count_, 0) {}

    void Run() {
        FindSetups();
        Reserve();
        TakeBlocks();
        firstSight_.push_back(observed_.size());
        for (std::size_t r = 0; r < count_; ++r, Step())
            if (!placed_[r] && records_[r].kind != RecordKind::Values)
                survey_.unplaced.push_back(&records_[r]);
        LinkPoints();
    }

private:
    // The records go in blocks: a block is sequenced, then the observations of it that a station's
    // setup holds (not its backsight) are reduced and its points made, on a few threads, each for a
    // range of its records.
    static constexpr std::size_t kBlock = 1 << 16;
    struct Reduction {
        std::size_t record;
        const SurveyRecord* station;
        Sight sight;
    };
    // The points and differences of a part of a block, in order; each part's on lines of its own.
    struct alignas(64) Made {
        std::vector<SurveyPoint> points;
        std::vector<CoordinateDifference> differences;
    };

    void Step() { bar_.Step(++done_); }
    bool SameFile(std::size_t a, std::size_t b) const { return records_[a].file == records_[b].file; }
    // The record holds the coordinates the instrument recorded for the observation right before it.
    bool RecordedForPrevious(std::size_t r) const { return records_[r].RecordedForPrevious(); }
    bool IsStation(std::size_t r) const { return records_[r].pointRecord && !RecordedForPrevious(r); }

    // The stations that an observation with a distance follows before the next station: the setups.
    void FindSetups() {
        std::size_t station = SIZE_MAX;
        for (std::size_t r = 0; r < count_; ++r, Step()) {
            observations_ += IsObservation(records_[r]) ? 1 : 0;
            if (r > 0 && !SameFile(r - 1, r))
                station = SIZE_MAX;
            if (IsStation(r))
                station = r;
            else if (station != SIZE_MAX && IsObservation(records_[r]) && HasDistance(records_[r]))
                isSetup_[station] = true;
        }
    }

    // Reserved at once: a vector that grows holds twice what it needs while it moves. What is
    // reserved and not used takes no memory.
    void Reserve() {
        std::size_t positions = 0;
        for (std::size_t r = 0; r < count_; ++r)
            positions += HasPosition(records_[r]) ? 1 : 0;
        survey_.points.reserve(positions + observations_);
        if (setups_) {
            observed_.reserve(observations_);
            sighted_.reserve(observations_);
        }
    }

    // The observations of all setups go one after another, each setup's together (a backsight just
    // before its station), and are handed to the setups at the end: a few vectors instead of two for
    // every setup, and none where the setups are not wanted.
    void Keep(const SurveyRecord& observation, const Sight& sight) {
        placed_[observation.index] = 1;
        if (setups_) {
            observed_.push_back(&observation);
            sighted_.push_back(sight);
        }
    }

    void TakeHeights(const SurveyRecord& record, bool later) {
        if (record.Has(SurveyValue::InstrumentHeight) && record.instrumentHeightLater == later)
            instrumentHeight_ = record.Get(SurveyValue::InstrumentHeight);
        if (record.Has(SurveyValue::TargetHeight) && record.targetHeightLater == later)
            targetHeight_ = record.Get(SurveyValue::TargetHeight);
    }

    void TakeBlocks() {
        for (std::size_t begin = 0; begin < count_; begin += kBlock) {
            const std::size_t end = std::min(count_, begin + kBlock);
            reductions_.clear();
            for (std::size_t r = begin; r < end; ++r, Step())
                Sequence(r);
            MakePoints(begin, end);
            for (std::size_t r = begin; r < end; ++r)
                Step();
        }
    }

    // The block's records in a few parts, one a thread: each part's observations reduced and its
    // points made, then the parts' points and differences joined in order.
    void MakePoints(std::size_t blockBegin, std::size_t blockEnd) {
        const std::vector<Reduction>& reductions = reductions_;
        const std::size_t parts = FormatThreads(), count = blockEnd - blockBegin;
        madeParts_.resize(parts);
        // Room for a point of every record, made here: memory that the threads took would stay with
        // them when freed.
        for (std::size_t part = 0; part < parts; ++part)
            madeParts_[part].points.reserve(count * (part + 1) / parts - count * part / parts);
        InParallel(parts, [&](std::size_t partsBegin, std::size_t partsEnd) {
            for (std::size_t part = partsBegin; part < partsEnd; ++part) {
                Made& made = madeParts_[part];
                made.points.clear();
                made.differences.clear();
                const std::size_t begin = blockBegin + count * part / parts;
                const std::size_t end = blockBegin + count * (part + 1) / parts;
                auto next = std::lower_bound(
                    reductions.begin(), reductions.end(), begin,
                    [](const Reduction& reduction, std::size_t r) { return reduction.record < r; });
                for (std::size_t r = begin; r < end; ++r) {
                    std::optional<Polar> polar;
                    if (next != reductions.end() && next->record == r) {
                        polar = Reduce(*next->station, records_[r], next->sight);
                        ++next;
                    }
                    MakePoint(r, polar, made);
                }
            }
        });
        for (const Made& made : madeParts_) {
            survey_.points.insert(survey_.points.end(), made.points.begin(), made.points.end());
            survey_.differences.insert(survey_.differences.end(), made.differences.begin(),
                                       made.differences.end());
        }
    }

    // The record r in the setups, with the heights in force; an observation a setup's station can
    // reduce is queued for the block's reductions.
    void Sequence(std::size_t r) {
        const SurveyRecord& record = records_[r];
        if (r == 0 || !SameFile(r - 1, r)) {
            instrumentHeight_.reset();
            targetHeight_.reset();
            setup_ = SIZE_MAX;
        }
        if (!IsObservation(record)) {
            TakeHeights(record, false);
            TakeHeights(record, true);
            if (isSetup_[r]) {
                survey_.setups.push_back(Setup{&record, {}, {}});
                placed_[r] = 1;
                firstSight_.push_back(observed_.size());
                for (std::size_t b = 0; b < pendingBacksights_.size(); ++b)
                    Keep(*pendingBacksights_[b], pendingSights_[b]);
                pendingBacksights_.clear();
                pendingSights_.clear();
                setup_ = survey_.setups.size() - 1;
            }
            return;
        }
        TakeHeights(record, false);
        Sight sight;
        sight.instrumentHeight = instrumentHeight_;
        sight.targetHeight = targetHeight_;
        TakeHeights(record, true);
        const bool beforeSetup = r + 1 < count_ && SameFile(r, r + 1) && isSetup_[r + 1];
        if (beforeSetup && !HasDistance(record) && !HasPosition(record)) {
            sight.backsight = true;
            pendingBacksights_.push_back(&record);
            pendingSights_.push_back(sight);
            return;
        }
        if (setup_ == SIZE_MAX && !HasMeasurement(record))
            return; // nothing observed: no setup for it
        if (setup_ == SIZE_MAX) {
            survey_.setups.push_back(Setup{nullptr, {}, {}});
            firstSight_.push_back(observed_.size());
            setup_ = survey_.setups.size() - 1;
        }
        Keep(record, sight);
        if (const SurveyRecord* from = survey_.setups[setup_].station)
            reductions_.push_back(Reduction{r, from, sight});
    }

    // The coordinates the instrument recorded for an observation: its own, or those of the next line.
    const SurveyRecord* RecordedFor(const SurveyRecord& observation) const {
        const std::size_t r = observation.index;
        return HasPosition(observation)                       ? &observation
               : r + 1 < count_ && RecordedForPrevious(r + 1) ? &records_[r + 1]
                                                              : nullptr;
    }

    // The point of record r, if it is one: its recorded coordinates, else those computed (polar).
    // Where both are there, the recorded ones win and a difference beyond the tolerance is kept.
    void MakePoint(std::size_t r, std::optional<Polar> polar, Made& made) {
        const SurveyRecord& record = records_[r];
        if (polar) {
            if (const SurveyRecord* recorded = RecordedFor(record)) {
                const double plan = std::hypot(*recorded->X() - polar->x, *recorded->Y() - polar->y);
                const std::optional<double> recordedZ = recorded->Z();
                const double height = recordedZ && polar->z ? std::fabs(*recordedZ - *polar->z) : 0.0;
                if (plan > kCheckTolerance || height > kCheckTolerance)
                    made.differences.push_back(
                        CoordinateDifference{&record, kNoPoint, polar->x, polar->y, polar->z});
                polar.reset();
            }
        }
        if (HasPosition(record)) {
            made.points.push_back(
                SurveyPoint{&record, isSetup_[r], false, *record.X(), *record.Y(), record.Z()});
            placed_[r] = 1;
        } else if (polar) {
            made.points.push_back(SurveyPoint{&record, false, true, polar->x, polar->y, polar->z});
            placed_[r] = 1;
        }
    }

    // The point of a record. The points are in the order of their records, and so are the questions:
    // a cursor goes along the points, with a search for a question that goes back.
    std::size_t PointOf(const SurveyRecord& record) {
        const std::vector<SurveyPoint>& points = survey_.points;
        if (cursor_ > 0 && points[cursor_ - 1].record->index >= record.index) {
            const SurveyPoint* point = survey_.PointOf(record);
            return point != nullptr ? static_cast<std::size_t>(point - points.data()) : kNoPoint;
        }
        while (cursor_ < points.size() && points[cursor_].record->index < record.index)
            ++cursor_;
        return cursor_ < points.size() && points[cursor_].record == &record ? cursor_ : kNoPoint;
    }

    // Which point each observation fixes and each difference compares with; the setups get their
    // observations.
    void LinkPoints() {
        cursor_ = 0;
        for (std::size_t o = 0; o < observed_.size(); ++o) {
            if (sighted_[o].backsight)
                continue;
            const std::size_t r = observed_[o]->index;
            sighted_[o].point = r + 1 < count_ && RecordedForPrevious(r + 1) ? PointOf(records_[r + 1])
                                                                             : PointOf(*observed_[o]);
        }
        if (setups_) {
            for (std::size_t s = 0; s < survey_.setups.size(); ++s) {
                const auto begin = static_cast<std::ptrdiff_t>(firstSight_[s]);
                const auto end = static_cast<std::ptrdiff_t>(firstSight_[s + 1]);
                survey_.setups[s].observations.assign(observed_.begin() + begin, observed_.begin() + end);
                survey_.setups[s].sights.assign(sighted_.begin() + begin, sighted_.begin() + end);
            }
        } else {
            survey_.setups.clear();
            survey_.setups.shrink_to_fit();
        }
        cursor_ = 0;
        for (CoordinateDifference& difference : survey_.differences) {
            const std::size_t r = difference.observation->index;
            difference.point = HasPosition(*difference.observation) ? PointOf(*difference.observation)
                                                                    : PointOf(records_[r + 1]);
        }
    }

    Survey& survey_;
    const CSurveyRecords& records_;
    const std::size_t count_;
    const bool setups_;
    CProgressSteps bar_;
    std::size_t done_ = 0;
    std::size_t observations_ = 0;
    std::vector<bool> isSetup_;
    // In a point or a setup; a byte each, as the parts of a block set them at once.
    std::vector<std::uint8_t> placed_;
    std::vector<Made> madeParts_;
    std::optional<double> instrumentHeight_, targetHeight_;
    std::size_t setup_ = SIZE_MAX; // index into survey.setups of the setup in force
    std::vector<const SurveyRecord*> observed_;
    std::vector<Sight> sighted_;
    std::vector<std::size_t> firstSight_; // of each setup, into observed_ and sighted_
    std::vector<const SurveyRecord*> pendingBacksights_;
    std::vector<Sight> pendingSights_;
    std::vector<Reduction> reductions_;
    std::size_t cursor_ = 0;
};

} // namespace

Survey CSurveyBuilder::Finish(const std::vector<FileResult>& files,
                              const std::function<void(float)>& progress, bool setups) {
    Survey survey = std::move(survey_);
    survey_ = Survey();
    previous_ = nullptr;
    for (const FileResult& file : files)
        survey.files.push_back(file.name);
    CSurveyFinish(survey, progress, setups).Run();
    if (progress)
        progress(100.0f);
    return survey;
}

Survey BuildSurvey(const std::vector<Record>& records, const std::vector<FileResult>& files) {
    CSurveyBuilder builder;
    for (const Record& record : records)
        builder.Add(record);
    return builder.Finish(files);
}

std::string DifferenceText(const Survey& survey, const CoordinateDifference& difference) {
    const SurveyRecord& observation = *difference.observation;
    const SurveyPoint& recorded = survey.points[difference.point];
    const std::string& file = observation.file < survey.files.size() ? survey.files[observation.file] : "";
    std::string text =
        fmt::format("{}:{}: point {}: the coordinates recorded on line {} (X {} Y {}", file, observation.line,
                    observation.Name(), recorded.record->line, Number(recorded.x), Number(recorded.y));
    if (recorded.z)
        text += fmt::format(" Z {}", Number(*recorded.z));
    text += fmt::format(") and those computed from the observation (X {:.4f} Y {:.4f}", difference.x,
                        difference.y);
    if (difference.z)
        text += fmt::format(" Z {:.4f}", *difference.z);
    text += fmt::format(") differ by {:.4f} m in plan",
                        std::hypot(recorded.x - difference.x, recorded.y - difference.y));
    if (recorded.z && difference.z)
        text += fmt::format(", {:.4f} m in height", std::fabs(*recorded.z - *difference.z));
    return text + "; the recorded ones are kept";
}

void ReportDifferences(const Survey& survey) {
    for (const CoordinateDifference& difference : survey.differences)
        fmt::print(stderr, "{}\n", DifferenceText(survey, difference));
}

} // namespace cli::exporting
