#include "LandXml.h"

#include "XmlWriter.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace cli::exporting {

namespace {

// XML 1.0 cannot hold most control characters, not even escaped: they become U+FFFD. The writer
// escapes the rest (&, <, >, quotes).
std::string XmlText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            result += "\xEF\xBF\xBD";
        else
            result += c;
    }
    return result;
}

class CLandXml {
public:
    CLandXml(std::ostream& out, const Survey& survey) : xml_(out), survey_(survey) {}

    void Write(const ExportOptions& options);

private:
    // An attribute of a recorded text.
    void TextAttribute(const char* name, std::string_view value) {
        for (const char c : value) {
            if (static_cast<unsigned char>(c) < 0x20) {
                xml_.Attribute(name, XmlText(value));
                return;
            }
        }
        xml_.Attribute(name, value);
    }
    void NumberAttribute(const char* name, const std::optional<double>& value) {
        if (value)
            xml_.Attribute(name, Number(*value));
    }
    void CoordinatesText(double x, double y, const std::optional<double>& z) {
        std::string text = Number(x) + " " + Number(y);
        if (z)
            text += " " + Number(*z);
        xml_.Text(text);
    }
    void RecordFeature(const SurveyRecord& record);
    void Note(const char* text) {
        xml_.Start("FieldNote");
        xml_.Text(text);
        xml_.End();
    }
    const std::string& PointName(const SurveyPoint& point) const {
        return names_[static_cast<std::size_t>(&point - survey_.points.data())];
    }
    void UniqueNames();
    void Setups(const std::function<void()>& step);

    CXmlWriter xml_;
    const Survey& survey_;
    std::vector<std::string> names_;
};

// CgPoint names are unique in LandXML and the references name them. A name that another point of
// the export has too, or no name, gets "@LINE" ("@FILE:LINE" with several files, FILE counted from 1);
// the recorded name stays in desc.
void CLandXml::UniqueNames() {
    // Hashed by views: of the recorded names into the survey's store, of the names made into
    // names_, whose strings stay in place (reserved at once, never changed once taken).
    std::unordered_map<std::string_view, std::size_t> uses;
    for (const SurveyPoint& point : survey_.points)
        ++uses[point.record->Name()];
    names_.reserve(survey_.points.size());
    // A made name is the recorded one, "@" and where it is: made names meet only where two points of
    // one name have one place, and a recorded one kept as it is meets one only where it holds "@". In
    // most surveys neither happens, and no name needs to be looked up.
    bool mayMeet = false;
    for (std::size_t p = 0; p < survey_.points.size() && !mayMeet; ++p) {
        const SurveyRecord& record = *survey_.points[p].record;
        const SurveyRecord* previous = p > 0 ? survey_.points[p - 1].record : nullptr;
        mayMeet = record.line == 0 ||
                  (previous != nullptr && previous->file == record.file && previous->line >= record.line) ||
                  (uses[record.Name()] == 1 && record.Name().find('@') != std::string_view::npos);
    }
    std::unordered_set<std::string_view> taken;
    if (mayMeet)
        taken.reserve(survey_.points.size());
    for (const SurveyPoint& point : survey_.points) {
        const SurveyRecord& record = *point.record;
        std::string name(record.Name());
        if (name.empty() || uses[record.Name()] > 1)
            name += survey_.files.size() > 1 ? fmt::format("@{}:{}", record.file + 1, record.line)
                                             : fmt::format("@{}", record.line);
        if (!mayMeet) {
            names_.push_back(std::move(name));
            continue;
        }
        // A recorded name may look like a made one.
        if (taken.count(name) != 0) {
            std::size_t n = 2;
            while (taken.count(name + "~" + std::to_string(n)) != 0)
                ++n;
            name += "~" + std::to_string(n);
        }
        names_.push_back(std::move(name));
        taken.insert(names_.back());
    }
}

// A record that no other element holds: its name, code, where it is and what values it has.
void CLandXml::RecordFeature(const SurveyRecord& record) {
    xml_.Start("Feature");
    TextAttribute("name", record.Name());
    if (!record.Code().empty())
        TextAttribute("code", record.Code());
    const auto property = [this](const char* label, std::string_view value) {
        xml_.Start("Property");
        xml_.Attribute("label", label);
        xml_.Attribute("value", value);
        xml_.End();
    };
    if (record.file < survey_.files.size())
        property("file", XmlText(survey_.files[record.file]));
    property("line", std::to_string(record.line));
    const std::pair<const char*, SurveyValue> values[] = {
        {"x", SurveyValue::X},
        {"y", SurveyValue::Y},
        {"z", SurveyValue::Z},
        {"targetHeight", SurveyValue::TargetHeight},
        {"instrumentHeight", SurveyValue::InstrumentHeight},
        {"temperature", SurveyValue::Temperature},
        {"pressure", SurveyValue::Pressure},
    };
    for (const auto& [label, value] : values)
        if (const std::optional<double> number = record.Get(value))
            property(label, Number(*number));
    xml_.End();
}

} // namespace

void WriteLandXml(std::ostream& out, const Survey& survey, const ExportOptions& options) {
    CLandXml(out, survey).Write(options);
}

void CLandXml::Write(const ExportOptions& options) {
    const Survey& survey = survey_;
    std::size_t observations = 0;
    for (const Setup& setup : survey.setups)
        observations += setup.observations.size();
    // The names, the points, the observations.
    const std::size_t steps = 2 * survey.points.size() + survey.unplaced.size() + observations;
    CProgressSteps progress(options.progress, steps);
    std::size_t done = 0;
    const auto step = [&progress, &done] { progress.Step(++done); };

    xml_.Declaration();
    xml_.Start("LandXML");
    xml_.Attribute("xmlns", "http://www.landxml.org/schema/LandXML-1.2");
    xml_.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    xml_.Attribute("xsi:schemaLocation", "http://www.landxml.org/schema/LandXML-1.2 "
                                         "http://www.landxml.org/schema/LandXML-1.2/LandXML-1.2.xsd");
    xml_.Attribute("version", "1.2");
    xml_.Attribute("date", options.date);
    xml_.Attribute("time", options.time);

    xml_.Start("Units");
    xml_.Start("Metric");
    xml_.Attribute("linearUnit", "meter");
    xml_.Attribute("areaUnit", "squareMeter");
    xml_.Attribute("volumeUnit", "cubicMeter");
    xml_.Attribute("angularUnit", "decimal degrees");
    xml_.Attribute("directionUnit", "decimal degrees");
    xml_.Attribute("temperatureUnit", "celsius");
    xml_.Attribute("pressureUnit", "HPA");
    xml_.End();
    xml_.End();

    xml_.Start("Application");
    xml_.Attribute("name", "elta-import");
    xml_.Attribute("manufacturer", "elta-import");
    xml_.End();

    UniqueNames();
    done += survey.points.size();
    step();

    // Every point with a plan position; the X north, Y east order is LandXML's own. Computed
    // coordinates are marked by their role.
    if (!survey.points.empty() || !survey.unplaced.empty()) {
        xml_.Start("CgPoints");
        for (const SurveyPoint& point : survey.points) {
            const SurveyRecord& record = *point.record;
            xml_.Start("CgPoint");
            TextAttribute("name", PointName(point));
            if (!record.Name().empty())
                TextAttribute("desc", record.Name());
            if (!record.Code().empty())
                TextAttribute("code", record.Code());
            if (point.computed)
                xml_.Attribute("role", "calculated");
            CoordinatesText(point.x, point.y, point.z);
            xml_.End();
            step();
        }
        // The records that neither a point nor a setup holds, such as a line with a height only.
        for (const SurveyRecord* record : survey.unplaced) {
            RecordFeature(*record);
            step();
        }
        xml_.End();
    }

    if (!survey.setups.empty())
        Setups(step);
    xml_.Finish();
}

void CLandXml::Setups(const std::function<void()>& step) {
    const Survey& survey = survey_;
    xml_.Start("Survey");
    xml_.Start("SurveyHeader");
    std::string files;
    for (const std::string& file : survey.files)
        files += (files.empty() ? "" : ", ") + file;
    TextAttribute("name", files);
    xml_.End();
    std::size_t number = 0;
    for (const Setup& setup : survey.setups) {
        const SurveyRecord* station = setup.station;
        const SurveyPoint* stationPoint =
            station != nullptr && HasPosition(*station) ? survey.PointOf(*station) : nullptr;
        // One element for each instrument height in force: LandXML gives a setup one.
        std::size_t o = 0;
        while (o < setup.observations.size()) {
            std::size_t end = o;
            bool first = true; // no observation other than a backsight yet
            std::optional<double> instrumentHeight;
            for (; end < setup.observations.size(); ++end) {
                const Sight& sight = setup.sights[end];
                if (sight.backsight)
                    continue;
                if (!first && instrumentHeight != sight.instrumentHeight)
                    break;
                instrumentHeight = sight.instrumentHeight;
                first = false;
            }
            xml_.Start("InstrumentSetup");
            xml_.Attribute("id", "setup" + std::to_string(++number));
            if (station != nullptr)
                TextAttribute("stationName", stationPoint != nullptr
                                                 ? std::string_view(PointName(*stationPoint))
                                                 : station->Name());
            else
                xml_.Attribute("stationName", "");
            xml_.Attribute("instrumentHeight", instrumentHeight ? Number(*instrumentHeight) : "0");
            if (station != nullptr) {
                xml_.Start("InstrumentPoint");
                TextAttribute("name", station->Name());
                if (!station->Code().empty())
                    TextAttribute("code", station->Code());
                if (stationPoint != nullptr) {
                    TextAttribute("pntRef", PointName(*stationPoint));
                    CoordinatesText(stationPoint->x, stationPoint->y, stationPoint->z);
                }
                xml_.End();
            } else {
                Note("These observations come before any station of their file: the station is "
                     "not known, and stationName is empty.");
            }
            if (!instrumentHeight)
                Note("No instrument height was recorded before these observations: "
                     "instrumentHeight 0 stands for an unknown height, and no elevation was "
                     "computed from them.");
            for (; o < end; ++o) {
                step();
                const SurveyRecord& observation = *setup.observations[o];
                const Sight& sight = setup.sights[o];
                if (!HasMeasurement(observation)) {
                    RecordFeature(observation);
                    continue;
                }
                const SurveyPoint* target =
                    sight.point != kNoPoint ? &survey.points[sight.point] : survey.Target(observation);
                const auto point = [&](const char* element) {
                    xml_.Start(element);
                    TextAttribute("name", observation.Name());
                    if (!observation.Code().empty())
                        TextAttribute("code", observation.Code());
                    if (target != nullptr) {
                        TextAttribute("pntRef", PointName(*target));
                        CoordinatesText(target->x, target->y, target->z);
                    }
                    xml_.End();
                };
                const std::optional<double> horizontalAngle = observation.Get(SurveyValue::HorizontalAngle);
                if (sight.backsight && horizontalAngle) {
                    xml_.Start("Backsight");
                    xml_.Attribute("circle", Number(*horizontalAngle));
                    NumberAttribute("targetHeight", sight.targetHeight);
                    point("BacksightPoint");
                    xml_.End();
                }
                xml_.Start("RawObservation");
                if (sight.backsight)
                    xml_.Attribute("purpose", "backsight");
                NumberAttribute("horizAngle", horizontalAngle);
                // The instrument records Hz oriented, a direction from north; not so a backsight's.
                if (!sight.backsight)
                    NumberAttribute("azimuth", horizontalAngle);
                NumberAttribute("zenithAngle", observation.Get(SurveyValue::VerticalAngle));
                NumberAttribute("slopeDistance", observation.Get(SurveyValue::SlopeDistance));
                NumberAttribute("horizDistance", observation.Get(SurveyValue::HorizontalDistance));
                NumberAttribute("vertDistance", observation.Get(SurveyValue::HeightDifference));
                NumberAttribute("targetHeight", sight.targetHeight);
                point("TargetPoint");
                xml_.End();
            }
            xml_.End();
        }
    }
    xml_.End();
}

} // namespace cli::exporting
