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
            // A negative value that rounds to zero is zero.
            if (value < 0 && millionths != 0)
                *out++ = '-';
            out = WriteWhole(out, static_cast<std::uint64_t>(millionths / 1000000));
            auto fraction = static_cast<std::uint32_t>(millionths % 1000000);
            if (fraction == 0)
                return out;
            int digits = 6;
            while (fraction % 10 == 0) {
                fraction /= 10;
                --digits;
            }
            *out++ = '.';
            for (int d = digits - 1; d >= 0; --d, fraction /= 10)
                out[d] = static_cast<char>('0' + fraction % 10);
            return out + digits;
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
        // A negative value that rounds to zero is zero.
        if (value < 0 && units != 0)
            *out++ = '-';
        out = WriteWhole(out, units / 100000000);
        auto decimals = static_cast<std::uint32_t>(units % 100000000);
        if (decimals == 0)
            return out;
        int digits = 8;
        while (decimals % 10 == 0) {
            decimals /= 10;
            --digits;
        }
        *out++ = '.';
        for (int d = digits - 1; d >= 0; --d, decimals /= 10)
            out[d] = static_cast<char>('0' + decimals % 10);
        return out + digits;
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

Survey CSurveyBuilder::Finish(const std::vector<FileResult>& files,
                              const std::function<void(float)>& progress, bool setups) {
    Survey survey = std::move(survey_);
    survey_ = Survey();
    previous_ = nullptr;
    for (const FileResult& file : files)
        survey.files.push_back(file.name);
    const CSurveyRecords& records = survey.records;
    const std::size_t count = records.size();
    // Four passes over the records.
    const std::size_t steps = 4 * count + 1;
    CProgressSteps bar(progress, steps);
    std::size_t done = 0;
    const auto step = [&bar, &done] { bar.Step(++done); };

    const auto sameFile = [&records](std::size_t a, std::size_t b) {
        return records[a].file == records[b].file;
    };
    // The record holds the coordinates the instrument recorded for the observation right before it.
    const auto recordedForPrevious = [&](std::size_t r) { return records[r].recordedForPrevious_; };
    const auto isStation = [&](std::size_t r) { return records[r].pointRecord && !recordedForPrevious(r); };

    // The stations that an observation with a distance follows before the next station: the setups.
    std::vector<bool> isSetup(count, false);
    std::size_t station = SIZE_MAX, observations = 0;
    for (std::size_t r = 0; r < count; ++r, step()) {
        observations += IsObservation(records[r]) ? 1 : 0;
        if (r > 0 && !sameFile(r - 1, r))
            station = SIZE_MAX;
        if (isStation(r))
            station = r;
        else if (station != SIZE_MAX && IsObservation(records[r]) && HasDistance(records[r]))
            isSetup[station] = true;
    }

    // The setups with their observations and the heights in force for each, and the points: every
    // record with coordinates, and an observation without recorded ones where it can be reduced, in
    // the order of the records. The observations of all setups go one after another, each setup's
    // together (a backsight just before its station), and are handed to the setups at the end: a
    // few vectors instead of two for every setup, and none where the setups are not wanted.
    std::optional<double> instrumentHeight, targetHeight;
    std::size_t setup = SIZE_MAX; // index into survey.setups of the setup in force
    std::vector<const SurveyRecord*> observed;
    std::vector<Sight> sighted;
    std::vector<std::size_t> firstSight; // of each setup, into observed and sighted
    std::size_t positions = 0;
    for (std::size_t r = 0; r < count; ++r)
        positions += HasPosition(records[r]) ? 1 : 0;
    // Reserved at once: a vector that grows holds twice what it needs while it moves. What is
    // reserved and not used takes no memory.
    survey.points.reserve(positions + observations);
    if (setups) {
        observed.reserve(observations);
        sighted.reserve(observations);
    }
    std::vector<bool> placed(count, false); // in a point or a setup
    const auto keep = [&](const SurveyRecord& observation, const Sight& sight) {
        placed[observation.index] = true;
        if (setups) {
            observed.push_back(&observation);
            sighted.push_back(sight);
        }
    };
    std::vector<const SurveyRecord*> pendingBacksights;
    std::vector<Sight> pendingSights;
    const auto recordedFor = [&](const SurveyRecord& observation) -> const SurveyRecord* {
        const std::size_t r = observation.index;
        return HasPosition(observation)                      ? &observation
               : r + 1 < count && recordedForPrevious(r + 1) ? &records[r + 1]
                                                             : nullptr;
    };
    // The records go in blocks: the observations of a block that a station's setup holds (not its
    // backsight) are reduced, their coordinates computed on a few threads, each for its own range,
    // and then the points of the block are made in order.
    constexpr std::size_t kBlock = 1 << 16;
    struct Reduction {
        std::size_t record;
        const SurveyRecord* station;
        Sight sight;
        std::optional<Polar> polar;
    };
    std::vector<Reduction> reductions;
    for (std::size_t blockBegin = 0; blockBegin < count; blockBegin += kBlock) {
        const std::size_t blockEnd = std::min(count, blockBegin + kBlock);
        reductions.clear();
        for (std::size_t r = blockBegin; r < blockEnd; ++r, step()) {
            const SurveyRecord& record = records[r];
            if (r == 0 || !sameFile(r - 1, r)) {
                instrumentHeight.reset();
                targetHeight.reset();
                setup = SIZE_MAX;
            }
            const auto takeHeights = [&](bool later) {
                if (record.Has(SurveyValue::InstrumentHeight) && record.instrumentHeightLater == later)
                    instrumentHeight = record.Get(SurveyValue::InstrumentHeight);
                if (record.Has(SurveyValue::TargetHeight) && record.targetHeightLater == later)
                    targetHeight = record.Get(SurveyValue::TargetHeight);
            };
            if (!IsObservation(record)) {
                takeHeights(false);
                takeHeights(true);
                if (isSetup[r]) {
                    survey.setups.push_back(Setup{&record, {}, {}});
                    placed[r] = true;
                    firstSight.push_back(observed.size());
                    for (std::size_t b = 0; b < pendingBacksights.size(); ++b)
                        keep(*pendingBacksights[b], pendingSights[b]);
                    pendingBacksights.clear();
                    pendingSights.clear();
                    setup = survey.setups.size() - 1;
                }
                continue;
            }
            takeHeights(false);
            Sight sight;
            sight.instrumentHeight = instrumentHeight;
            sight.targetHeight = targetHeight;
            takeHeights(true);
            const bool beforeSetup = r + 1 < count && sameFile(r, r + 1) && isSetup[r + 1];
            if (beforeSetup && !HasDistance(record) && !HasPosition(record)) {
                sight.backsight = true;
                pendingBacksights.push_back(&record);
                pendingSights.push_back(sight);
                continue;
            }
            if (setup == SIZE_MAX && !HasMeasurement(record))
                continue; // nothing observed: no setup for it
            if (setup == SIZE_MAX) {
                survey.setups.push_back(Setup{nullptr, {}, {}});
                firstSight.push_back(observed.size());
                setup = survey.setups.size() - 1;
            }
            keep(record, sight);
            if (const SurveyRecord* from = survey.setups[setup].station)
                reductions.push_back(Reduction{r, from, sight, std::nullopt});
        }
        InParallel(reductions.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                Reduction& reduction = reductions[k];
                reduction.polar = Reduce(*reduction.station, records[reduction.record], reduction.sight);
            }
        });
        std::size_t next = 0;
        for (std::size_t r = blockBegin; r < blockEnd; ++r, step()) {
            const SurveyRecord& record = records[r];
            std::optional<Polar> polar;
            if (next < reductions.size() && reductions[next].record == r)
                polar = reductions[next++].polar;
            if (polar) {
                if (const SurveyRecord* recorded = recordedFor(record)) {
                    const double plan = std::hypot(*recorded->X() - polar->x, *recorded->Y() - polar->y);
                    const std::optional<double> recordedZ = recorded->Z();
                    const double height = recordedZ && polar->z ? std::fabs(*recordedZ - *polar->z) : 0.0;
                    if (plan > kCheckTolerance || height > kCheckTolerance)
                        survey.differences.push_back(
                            CoordinateDifference{&record, kNoPoint, polar->x, polar->y, polar->z});
                    polar.reset();
                }
            }
            if (HasPosition(record)) {
                survey.points.push_back(
                    SurveyPoint{&record, isSetup[r], false, *record.X(), *record.Y(), record.Z()});
                placed[r] = true;
            } else if (polar) {
                survey.points.push_back(SurveyPoint{&record, false, true, polar->x, polar->y, polar->z});
                placed[r] = true;
            }
        }
    }
    firstSight.push_back(observed.size());
    for (std::size_t r = 0; r < count; ++r, step())
        if (!placed[r] && records[r].kind != RecordKind::Values)
            survey.unplaced.push_back(&records[r]);

    // Which point each observation fixes. The points are in the order of their records, and so are
    // the questions: a cursor goes along the points, with a search for a question that goes back.
    std::size_t cursor = 0;
    const auto pointOf = [&survey, &cursor](const SurveyRecord& record) {
        const std::vector<SurveyPoint>& points = survey.points;
        if (cursor > 0 && points[cursor - 1].record->index >= record.index) {
            const SurveyPoint* point = survey.PointOf(record);
            return point != nullptr ? static_cast<std::size_t>(point - points.data()) : kNoPoint;
        }
        while (cursor < points.size() && points[cursor].record->index < record.index)
            ++cursor;
        return cursor < points.size() && points[cursor].record == &record ? cursor : kNoPoint;
    };
    for (std::size_t o = 0; o < observed.size(); ++o) {
        if (sighted[o].backsight)
            continue;
        const std::size_t r = observed[o]->index;
        sighted[o].point =
            r + 1 < count && recordedForPrevious(r + 1) ? pointOf(records[r + 1]) : pointOf(*observed[o]);
    }
    if (setups) {
        for (std::size_t s = 0; s < survey.setups.size(); ++s) {
            const auto begin = static_cast<std::ptrdiff_t>(firstSight[s]);
            const auto end = static_cast<std::ptrdiff_t>(firstSight[s + 1]);
            survey.setups[s].observations.assign(observed.begin() + begin, observed.begin() + end);
            survey.setups[s].sights.assign(sighted.begin() + begin, sighted.begin() + end);
        }
    } else {
        survey.setups.clear();
        survey.setups.shrink_to_fit();
    }
    cursor = 0;
    for (CoordinateDifference& difference : survey.differences) {
        const std::size_t r = difference.observation->index;
        difference.point =
            HasPosition(*difference.observation) ? pointOf(*difference.observation) : pointOf(records[r + 1]);
    }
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
