#include "LandXml.h"

#include <pugixml.hpp>

#include <fmt/format.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace cli::exporting {

namespace {

// XML 1.0 cannot hold most control characters, not even escaped: they become U+FFFD. pugixml
// escapes the rest (&, <, >, quotes).
std::string XmlText(const std::string& text) {
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            result += "\xEF\xBF\xBD";
        else
            result += c;
    }
    return result;
}

void SetNumber(pugi::xml_node node, const char* name, const std::optional<double>& value) {
    if (value)
        node.append_attribute(name) = Number(*value).c_str();
}

std::string Coordinates(double x, double y, const std::optional<double>& z) {
    std::string text = Number(x) + " " + Number(y);
    if (z)
        text += " " + Number(*z);
    return text;
}

// CgPoint names are unique in LandXML and the references name them. A name that another point of
// the export has too, or no name, gets "@LINE" ("@FILE:LINE" with several files, FILE counted from 1);
// the recorded name stays in desc.
std::vector<std::string> UniqueNames(const Survey& survey) {
    std::map<std::string, std::size_t> uses;
    for (const SurveyPoint& point : survey.points)
        ++uses[point.record->name];
    std::vector<std::string> names;
    names.reserve(survey.points.size());
    std::set<std::string> taken;
    for (const SurveyPoint& point : survey.points) {
        const Record& record = *point.record;
        std::string name = record.name;
        if (name.empty() || uses[name] > 1)
            name += survey.files.size() > 1 ? fmt::format("@{}:{}", record.file + 1, record.line)
                                            : fmt::format("@{}", record.line);
        // A recorded name may look like a made one.
        if (!taken.insert(name).second) {
            std::size_t n = 2;
            while (!taken.insert(name + "~" + std::to_string(n)).second)
                ++n;
            name += "~" + std::to_string(n);
        }
        names.push_back(std::move(name));
    }
    return names;
}

// A record that no other element holds: its name, code, where it is and what values it has.
void AppendRecordFeature(pugi::xml_node parent, const Survey& survey, const Record& record) {
    pugi::xml_node feature = parent.append_child("Feature");
    feature.append_attribute("name") = XmlText(record.name).c_str();
    if (!record.code.empty())
        feature.append_attribute("code") = XmlText(record.code).c_str();
    const auto property = [&feature](const char* label, const std::string& value) {
        pugi::xml_node node = feature.append_child("Property");
        node.append_attribute("label") = label;
        node.append_attribute("value") = value.c_str();
    };
    if (record.file < survey.files.size())
        property("file", XmlText(survey.files[record.file]));
    property("line", std::to_string(record.line));
    const std::pair<const char*, const std::optional<double>*> values[] = {
        {"x", &record.x},
        {"y", &record.y},
        {"z", &record.z},
        {"targetHeight", &record.targetHeight},
        {"instrumentHeight", &record.instrumentHeight},
        {"temperature", &record.temperature},
        {"pressure", &record.pressure},
    };
    for (const auto& [label, value] : values)
        if (value->has_value())
            property(label, Number(**value));
}

void AppendNote(pugi::xml_node parent, const char* text) { parent.append_child("FieldNote").text() = text; }

} // namespace

void WriteLandXml(std::ostream& out, const Survey& survey, const ExportOptions& options) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";

    pugi::xml_node root = document.append_child("LandXML");
    root.append_attribute("xmlns") = "http://www.landxml.org/schema/LandXML-1.2";
    root.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    root.append_attribute("xsi:schemaLocation") =
        "http://www.landxml.org/schema/LandXML-1.2 http://www.landxml.org/schema/LandXML-1.2/LandXML-1.2.xsd";
    root.append_attribute("version") = "1.2";
    root.append_attribute("date") = options.date.c_str();
    root.append_attribute("time") = options.time.c_str();

    pugi::xml_node metric = root.append_child("Units").append_child("Metric");
    metric.append_attribute("linearUnit") = "meter";
    metric.append_attribute("areaUnit") = "squareMeter";
    metric.append_attribute("volumeUnit") = "cubicMeter";
    metric.append_attribute("angularUnit") = "decimal degrees";
    metric.append_attribute("directionUnit") = "decimal degrees";
    metric.append_attribute("temperatureUnit") = "celsius";
    metric.append_attribute("pressureUnit") = "HPA";

    pugi::xml_node application = root.append_child("Application");
    application.append_attribute("name") = "elta-import";
    application.append_attribute("manufacturer") = "elta-import";

    const std::vector<std::string> names = UniqueNames(survey);
    const auto pointName = [&survey, &names](const SurveyPoint& point) -> const std::string& {
        return names[static_cast<std::size_t>(&point - survey.points.data())];
    };

    // Every point with a plan position; the X north, Y east order is LandXML's own. Computed
    // coordinates are marked by their role.
    pugi::xml_node points = root.append_child("CgPoints");
    for (const SurveyPoint& point : survey.points) {
        const Record& record = *point.record;
        pugi::xml_node node = points.append_child("CgPoint");
        node.append_attribute("name") = XmlText(pointName(point)).c_str();
        if (!record.name.empty())
            node.append_attribute("desc") = XmlText(record.name).c_str();
        if (!record.code.empty())
            node.append_attribute("code") = XmlText(record.code).c_str();
        if (point.computed)
            node.append_attribute("role") = "calculated";
        node.text() = Coordinates(point.x, point.y, point.z).c_str();
    }
    // The records that neither a point nor a setup holds, such as a line with a height only.
    for (const Record* record : survey.unplaced)
        AppendRecordFeature(points, survey, *record);
    if (points.first_child().empty())
        root.remove_child(points);

    if (!survey.setups.empty()) {
        pugi::xml_node surveyNode = root.append_child("Survey");
        pugi::xml_node header = surveyNode.append_child("SurveyHeader");
        std::string files;
        for (const std::string& file : survey.files)
            files += (files.empty() ? "" : ", ") + file;
        header.append_attribute("name") = XmlText(files).c_str();
        std::size_t number = 0;
        for (const Setup& setup : survey.setups) {
            const Record* station = setup.station;
            const SurveyPoint* stationPoint = nullptr;
            if (station != nullptr && HasPosition(*station))
                for (const std::size_t index : survey.byName.at({station->file, station->name}))
                    if (survey.points[index].record == station)
                        stationPoint = &survey.points[index];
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
                pugi::xml_node node = surveyNode.append_child("InstrumentSetup");
                node.append_attribute("id") = ("setup" + std::to_string(++number)).c_str();
                if (station != nullptr)
                    node.append_attribute("stationName") =
                        XmlText(stationPoint != nullptr ? pointName(*stationPoint) : station->name).c_str();
                else
                    node.append_attribute("stationName") = "";
                node.append_attribute("instrumentHeight") =
                    instrumentHeight ? Number(*instrumentHeight).c_str() : "0";
                if (station != nullptr) {
                    pugi::xml_node instrument = node.append_child("InstrumentPoint");
                    instrument.append_attribute("name") = XmlText(station->name).c_str();
                    if (!station->code.empty())
                        instrument.append_attribute("code") = XmlText(station->code).c_str();
                    if (stationPoint != nullptr) {
                        instrument.append_attribute("pntRef") = XmlText(pointName(*stationPoint)).c_str();
                        instrument.text() =
                            Coordinates(stationPoint->x, stationPoint->y, stationPoint->z).c_str();
                    }
                } else {
                    AppendNote(node,
                               "These observations come before any station of their file: the station is "
                               "not known, and stationName is empty.");
                }
                if (!instrumentHeight)
                    AppendNote(node, "No instrument height was recorded before these observations: "
                                     "instrumentHeight 0 stands for an unknown height, and no elevation was "
                                     "computed from them.");
                for (; o < end; ++o) {
                    const Record& observation = *setup.observations[o];
                    const Sight& sight = setup.sights[o];
                    if (!HasMeasurement(observation)) {
                        AppendRecordFeature(node, survey, observation);
                        continue;
                    }
                    const SurveyPoint* target =
                        sight.point != kNoPoint ? &survey.points[sight.point] : survey.Target(observation);
                    const auto appendPoint = [&](pugi::xml_node parent, const char* element) {
                        pugi::xml_node point = parent.append_child(element);
                        point.append_attribute("name") = XmlText(observation.name).c_str();
                        if (!observation.code.empty())
                            point.append_attribute("code") = XmlText(observation.code).c_str();
                        if (target != nullptr) {
                            point.append_attribute("pntRef") = XmlText(pointName(*target)).c_str();
                            point.text() = Coordinates(target->x, target->y, target->z).c_str();
                        }
                    };
                    if (sight.backsight && observation.horizontalAngle) {
                        pugi::xml_node backsight = node.append_child("Backsight");
                        backsight.append_attribute("circle") = Number(*observation.horizontalAngle).c_str();
                        SetNumber(backsight, "targetHeight", sight.targetHeight);
                        appendPoint(backsight, "BacksightPoint");
                    }
                    pugi::xml_node raw = node.append_child("RawObservation");
                    if (sight.backsight)
                        raw.append_attribute("purpose") = "backsight";
                    SetNumber(raw, "horizAngle", observation.horizontalAngle);
                    // The instrument records Hz oriented, a direction from north; not so a backsight's.
                    if (!sight.backsight)
                        SetNumber(raw, "azimuth", observation.horizontalAngle);
                    SetNumber(raw, "zenithAngle", observation.verticalAngle);
                    SetNumber(raw, "slopeDistance", observation.slopeDistance);
                    SetNumber(raw, "horizDistance", observation.horizontalDistance);
                    SetNumber(raw, "vertDistance", observation.heightDifference);
                    SetNumber(raw, "targetHeight", sight.targetHeight);
                    appendPoint(raw, "TargetPoint");
                }
            }
        }
    }
    document.save(out, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
}

} // namespace cli::exporting
