#include "Survey.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>

namespace cli::exporting {

bool HasPosition(const Record& record) {
    return record.kind != RecordKind::Values && record.x.has_value() && record.y.has_value();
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

const Record* Survey::Target(const Record& observation) const {
    if (HasPosition(observation))
        return &observation;
    const auto found = byName.find({observation.file, observation.name});
    if (found == byName.end() || observation.name.empty())
        return nullptr;
    const Record* best = nullptr;
    for (const Record* point : found->second) {
        if (point < &observation)
            best = point;
        else
            return best != nullptr ? best : point;
    }
    return best;
}

Survey BuildSurvey(const std::vector<Record>& records, const std::vector<FileResult>& files) {
    Survey survey;
    for (const FileResult& file : files)
        survey.files.push_back(file.name);

    // First pass: which station records are setups, and the observations of each.
    std::vector<bool> isSetup(records.size(), false);
    std::size_t file = SIZE_MAX;
    std::optional<std::size_t> setup; // index into survey.setups of the setup in force
    const Record* previous = nullptr;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const Record& record = records[r];
        if (record.file != file) {
            file = record.file;
            setup.reset();
            previous = nullptr;
        }
        if (record.pointRecord) {
            const bool computed = previous != nullptr && previous->kind == RecordKind::Observation &&
                                  previous->name == record.name;
            if (!computed) {
                survey.setups.push_back(Setup{&record, {}});
                setup = survey.setups.size() - 1;
            }
        } else if (record.kind == RecordKind::Observation) {
            if (!setup) {
                survey.setups.push_back(Setup{nullptr, {}});
                setup = survey.setups.size() - 1;
            }
            survey.setups[*setup].observations.push_back(&record);
        }
        if (record.kind != RecordKind::Values)
            previous = &record;
    }
    // A station that nothing was observed from is a point like the others.
    survey.setups.erase(std::remove_if(survey.setups.begin(), survey.setups.end(),
                                       [](const Setup& s) { return s.observations.empty(); }),
                        survey.setups.end());
    for (const Setup& s : survey.setups)
        if (s.station != nullptr)
            isSetup[static_cast<std::size_t>(s.station - records.data())] = true;

    for (std::size_t r = 0; r < records.size(); ++r) {
        const Record& record = records[r];
        if (!HasPosition(record))
            continue;
        survey.points.push_back(SurveyPoint{&record, isSetup[r], false, *record.x, *record.y, record.z});
        survey.byName[{record.file, record.name}].push_back(&record);
    }
    return survey;
}

} // namespace cli::exporting
