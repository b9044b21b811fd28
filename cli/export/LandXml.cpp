#include "LandXml.h"

#include <pugixml.hpp>

#include <string>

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

std::string Coordinates(const Record& record) { return Coordinates(*record.x, *record.y, record.z); }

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

    // Every point with a plan position; the X north, Y east order is LandXML's own.
    pugi::xml_node points = root.append_child("CgPoints");
    for (const SurveyPoint& point : survey.points) {
        const Record& record = *point.record;
        pugi::xml_node node = points.append_child("CgPoint");
        node.append_attribute("name") = XmlText(record.name).c_str();
        if (!record.code.empty())
            node.append_attribute("code") = XmlText(record.code).c_str();
        node.text() = Coordinates(point.x, point.y, point.z).c_str();
    }

    if (!survey.setups.empty()) {
        pugi::xml_node surveyNode = root.append_child("Survey");
        pugi::xml_node header = surveyNode.append_child("SurveyHeader");
        std::string names;
        for (const std::string& file : survey.files)
            names += (names.empty() ? "" : ", ") + file;
        header.append_attribute("name") = XmlText(names).c_str();
        std::size_t number = 0;
        for (const Setup& setup : survey.setups) {
            pugi::xml_node node = surveyNode.append_child("InstrumentSetup");
            node.append_attribute("id") = ("setup" + std::to_string(++number)).c_str();
            const Record* station = setup.station;
            if (station != nullptr) {
                node.append_attribute("stationName") = XmlText(station->name).c_str();
                SetNumber(node, "instrumentHeight", station->instrumentHeight);
            }
            pugi::xml_node instrument = node.append_child("InstrumentPoint");
            if (station != nullptr) {
                instrument.append_attribute("name") = XmlText(station->name).c_str();
                if (HasPosition(*station)) {
                    instrument.append_attribute("pntRef") = XmlText(station->name).c_str();
                    instrument.text() = Coordinates(*station).c_str();
                }
            }
            for (const Record* observation : setup.observations) {
                pugi::xml_node raw = node.append_child("RawObservation");
                SetNumber(raw, "horizAngle", observation->horizontalAngle);
                SetNumber(raw, "zenithAngle", observation->verticalAngle);
                SetNumber(raw, "slopeDistance", observation->slopeDistance);
                SetNumber(raw, "horizDistance", observation->horizontalDistance);
                SetNumber(raw, "vertDistance", observation->heightDifference);
                SetNumber(raw, "targetHeight", observation->targetHeight);
                pugi::xml_node target = raw.append_child("TargetPoint");
                target.append_attribute("name") = XmlText(observation->name).c_str();
                if (!observation->code.empty())
                    target.append_attribute("code") = XmlText(observation->code).c_str();
                if (const Record* point = survey.Target(*observation)) {
                    target.append_attribute("pntRef") = XmlText(point->name).c_str();
                    target.text() = Coordinates(*point).c_str();
                }
            }
        }
    }
    document.save(out, "  ", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
}

} // namespace cli::exporting
