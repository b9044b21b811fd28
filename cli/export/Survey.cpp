#include "Survey.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace cli::exporting {

bool HasPosition(const Record& record) {
    return record.kind != RecordKind::Values && record.x.has_value() && record.y.has_value();
}

bool HasMeasurement(const Record& record) {
    return record.horizontalAngle || record.verticalAngle || record.slopeDistance ||
           record.horizontalDistance || record.heightDifference;
}

std::string Number(double value) {
    // Fixed notation: survey and CAD programs do not all read exponents. Eight decimals keep what the
    // recordings hold: lengths to 0.1 mm in metres, and 0.0001 ft is 0.00003048 m; 0.001 mil is
    // 0.00005625 degrees, 0.00001 gon 0.000009; a DMS angle's 0.01" (no finite decimal of a degree)
    // is kept to 2e-5". They drop the noise of the conversions: 100.001 ft is 30.480304800000003 as
    // a double and is written 30.4803048. Below 1e7 a conversion errs by less than 5e-9, so the
    // decimals are the recorded ones; whole millionths, most values of a recording, read as the CSV
    // writes them.
    static_assert(kNumberDecimals == 8, "the format below writes eight decimals");
    std::string text = fmt::format(FMT_COMPILE("{:.8f}"), value);
    const std::size_t point = text.find('.');
    if (point != std::string::npos) {
        const std::size_t last = text.find_last_not_of('0');
        text.erase(last == point ? point : last + 1);
    }
    // A negative value that rounds to zero is zero; a recorded -0 is written as the CSV writes it.
    if (text == "-0" && value != 0)
        text = "0";
    return text;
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

const SurveyPoint* Survey::Target(const Record& observation) const {
    const auto found = byName.find({observation.file, observation.name});
    if (found == byName.end() || observation.name.empty())
        return nullptr;
    const SurveyPoint* best = nullptr;
    for (const std::size_t index : found->second) {
        const SurveyPoint& point = points[index];
        if (point.record < &observation)
            best = &point;
        else
            return best != nullptr ? best : &point;
    }
    return best;
}

namespace {

bool IsObservation(const Record& record) { return record.kind == RecordKind::Observation; }
bool HasDistance(const Record& record) {
    return record.slopeDistance.has_value() || record.horizontalDistance.has_value();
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
std::optional<Polar> Reduce(const Record& station, const Record& observation, const Sight& sight) {
    if (!HasPosition(station) || !observation.horizontalAngle)
        return std::nullopt;
    double sinV = 0, cosV = 0;
    const bool hasV = observation.verticalAngle && SinCosDegrees(*observation.verticalAngle, sinV, cosV);
    double horizontal = 0;
    if (observation.horizontalDistance)
        horizontal = *observation.horizontalDistance;
    else if (observation.slopeDistance && hasV)
        horizontal = *observation.slopeDistance * sinV;
    else
        return std::nullopt;
    double sinHz = 0, cosHz = 0;
    if (!SinCosDegrees(*observation.horizontalAngle, sinHz, cosHz))
        return std::nullopt;
    Polar polar;
    polar.x = ToTenthMillimetre(*station.x + horizontal * cosHz);
    polar.y = ToTenthMillimetre(*station.y + horizontal * sinHz);
    if (!std::isfinite(polar.x) || !std::isfinite(polar.y))
        return std::nullopt;
    if (station.z && hasV && sight.instrumentHeight && sight.targetHeight) {
        std::optional<double> rise;
        if (observation.slopeDistance)
            rise = *observation.slopeDistance * cosV;
        else if (sinV != 0)
            rise = horizontal * cosV / sinV;
        if (rise) {
            const double z = *station.z + *sight.instrumentHeight + *rise - *sight.targetHeight;
            if (std::isfinite(z))
                polar.z = ToTenthMillimetre(z);
        }
    }
    return polar;
}

} // namespace

Survey BuildSurvey(const std::vector<Record>& records, const std::vector<FileResult>& files) {
    Survey survey;
    for (const FileResult& file : files)
        survey.files.push_back(file.name);
    const std::size_t count = records.size();
    const auto sameFile = [&records](std::size_t a, std::size_t b) {
        return records[a].file == records[b].file;
    };
    // The record holds the coordinates the instrument recorded for the observation right before it.
    const auto recordedForPrevious = [&](std::size_t r) {
        if (r == 0 || !sameFile(r - 1, r) || !HasPosition(records[r]))
            return false;
        // The instrument writes them on the next line; the same name further on may be another point.
        const Record& previous = records[r - 1];
        const bool nextLine = previous.line == 0 || records[r].line == previous.line + 1;
        return IsObservation(previous) && !HasPosition(previous) && previous.name == records[r].name &&
               nextLine;
    };
    const auto isStation = [&](std::size_t r) { return records[r].pointRecord && !recordedForPrevious(r); };

    // The stations that an observation with a distance follows before the next station: the setups.
    std::vector<bool> isSetup(count, false);
    std::size_t station = SIZE_MAX;
    for (std::size_t r = 0; r < count; ++r) {
        if (r > 0 && !sameFile(r - 1, r))
            station = SIZE_MAX;
        if (isStation(r))
            station = r;
        else if (station != SIZE_MAX && IsObservation(records[r]) && HasDistance(records[r]))
            isSetup[station] = true;
    }

    // The setups with their observations and the heights in force for each.
    std::optional<double> instrumentHeight, targetHeight;
    std::size_t setup = SIZE_MAX; // index into survey.setups of the setup in force
    std::vector<const Record*> pendingBacksights;
    std::vector<Sight> pendingSights;
    for (std::size_t r = 0; r < count; ++r) {
        const Record& record = records[r];
        if (r == 0 || !sameFile(r - 1, r)) {
            instrumentHeight.reset();
            targetHeight.reset();
            setup = SIZE_MAX;
        }
        const auto takeHeights = [&](bool later) {
            if (record.instrumentHeight && record.instrumentHeightLater == later)
                instrumentHeight = record.instrumentHeight;
            if (record.targetHeight && record.targetHeightLater == later)
                targetHeight = record.targetHeight;
        };
        if (!IsObservation(record)) {
            takeHeights(false);
            takeHeights(true);
            if (isSetup[r]) {
                survey.setups.push_back(
                    Setup{&record, std::move(pendingBacksights), std::move(pendingSights)});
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
            setup = survey.setups.size() - 1;
        }
        survey.setups[setup].observations.push_back(&record);
        survey.setups[setup].sights.push_back(sight);
    }

    // The points: every record with coordinates, and an observation without recorded ones where it
    // can be reduced. Setups and their observations are in file order, so are the reductions.
    struct Reduced {
        const Record* record;
        Polar polar;
    };
    std::vector<Reduced> reduced;
    for (const Setup& s : survey.setups) {
        if (s.station == nullptr)
            continue;
        for (std::size_t o = 0; o < s.observations.size(); ++o) {
            const Record& observation = *s.observations[o];
            if (s.sights[o].backsight)
                continue;
            const std::optional<Polar> polar = Reduce(*s.station, observation, s.sights[o]);
            if (!polar)
                continue;
            const std::size_t r = static_cast<std::size_t>(&observation - records.data());
            const Record* recorded = HasPosition(observation)                      ? &observation
                                     : r + 1 < count && recordedForPrevious(r + 1) ? &records[r + 1]
                                                                                   : nullptr;
            if (recorded == nullptr) {
                reduced.push_back(Reduced{&observation, *polar});
                continue;
            }
            const double plan = std::hypot(*recorded->x - polar->x, *recorded->y - polar->y);
            const double height = recorded->z && polar->z ? std::fabs(*recorded->z - *polar->z) : 0.0;
            if (plan > kCheckTolerance || height > kCheckTolerance)
                survey.differences.push_back(
                    CoordinateDifference{&observation, kNoPoint, polar->x, polar->y, polar->z});
        }
    }
    std::size_t next = 0;
    for (std::size_t r = 0; r < count; ++r) {
        const Record& record = records[r];
        if (HasPosition(record)) {
            survey.points.push_back(SurveyPoint{&record, isSetup[r], false, *record.x, *record.y, record.z});
        } else if (next < reduced.size() && reduced[next].record == &record) {
            const Polar& polar = reduced[next++].polar;
            survey.points.push_back(SurveyPoint{&record, false, true, polar.x, polar.y, polar.z});
        } else {
            continue;
        }
        survey.byName[{record.file, record.name}].push_back(survey.points.size() - 1);
    }
    {
        std::vector<bool> placed(count, false);
        for (const Setup& s : survey.setups) {
            if (s.station != nullptr)
                placed[static_cast<std::size_t>(s.station - records.data())] = true;
            for (const Record* observation : s.observations)
                placed[static_cast<std::size_t>(observation - records.data())] = true;
        }
        for (const SurveyPoint& point : survey.points)
            placed[static_cast<std::size_t>(point.record - records.data())] = true;
        for (std::size_t r = 0; r < count; ++r)
            if (!placed[r] && records[r].kind != RecordKind::Values)
                survey.unplaced.push_back(&records[r]);
    }

    // Which point each observation fixes: the points are in the order of their records.
    const auto pointOf = [&survey](const Record* record) {
        const auto found =
            std::lower_bound(survey.points.begin(), survey.points.end(), record,
                             [](const SurveyPoint& point, const Record* r) { return point.record < r; });
        return found != survey.points.end() && found->record == record
                   ? static_cast<std::size_t>(found - survey.points.begin())
                   : kNoPoint;
    };
    for (Setup& s : survey.setups) {
        for (std::size_t o = 0; o < s.observations.size(); ++o) {
            if (s.sights[o].backsight)
                continue;
            const Record* observation = s.observations[o];
            const std::size_t r = static_cast<std::size_t>(observation - records.data());
            s.sights[o].point =
                r + 1 < count && recordedForPrevious(r + 1) ? pointOf(&records[r + 1]) : pointOf(observation);
        }
    }
    for (CoordinateDifference& difference : survey.differences) {
        const std::size_t r = static_cast<std::size_t>(difference.observation - records.data());
        difference.point =
            HasPosition(*difference.observation) ? pointOf(difference.observation) : pointOf(&records[r + 1]);
    }
    return survey;
}

std::string DifferenceText(const Survey& survey, const CoordinateDifference& difference) {
    const Record& observation = *difference.observation;
    const SurveyPoint& recorded = survey.points[difference.point];
    const std::string& file = observation.file < survey.files.size() ? survey.files[observation.file] : "";
    std::string text =
        fmt::format("{}:{}: point {}: the coordinates recorded on line {} (X {} Y {}", file, observation.line,
                    observation.name, recorded.record->line, Number(recorded.x), Number(recorded.y));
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
