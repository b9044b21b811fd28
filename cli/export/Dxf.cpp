#include "Dxf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

namespace cli::exporting {

namespace {

// Decodes one UTF-8 sequence at text[i]; a malformed one gives U+FFFD and moves on by one byte.
char32_t NextCodePoint(const std::string& text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    return code;
}

const char* const kStations = "STATIONS";
const char* const kPoints = "POINTS";

void Group(std::string& out, int code, const std::string& value) {
    out += fmt::format("{:>3}\r\n{}\r\n", code, value);
}

void Real(std::string& out, int code, double value) { Group(out, code, Number(value)); }

// A round text height for the extent of the survey: 1, 2 or 5 times a power of ten.
double TextHeight(const PlanBounds& bounds) {
    const double extent =
        bounds.empty ? 0.0 : std::max(bounds.maxEast - bounds.minEast, bounds.maxNorth - bounds.minNorth);
    const double wanted = std::max(extent / 300.0, 0.01);
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double step : {1.0, 2.0, 5.0})
        if (step * power >= wanted)
            return step * power;
    return 10.0 * power;
}

std::string LayerOf(const SurveyPoint& point, const ExportOptions& options) {
    if (point.station)
        return kStations;
    if (options.layerPerCode && !point.record->code.empty())
        return std::string(kPoints) + "_" + DxfLayerName(point.record->code);
    return kPoints;
}

} // namespace

std::string DxfText(const std::string& utf8) {
    std::string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, i);
        if (c == '^')
            text += "^ ";
        else if (c == '%')
            text += "%%%";
        else if (c < 0x20 || c == 0x7F)
            text += {'^', static_cast<char>(c == 0x7F ? '?' : c + 0x40)};
        else if (c < 0x80)
            text += static_cast<char>(c);
        else
            text += fmt::format("\\U+{:04X}", c > 0xFFFF ? 0xFFFDu : static_cast<unsigned>(c));
    }
    return text;
}

std::string DxfLayerName(const std::string& text) {
    std::string name;
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '-' || c == '$';
        name += allowed ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '_';
    }
    return name.substr(0, 31);
}

void WriteDxf(std::ostream& out, const Survey& survey, const ExportOptions& options) {
    const PlanBounds bounds = BoundsOf(survey);
    const double height = TextHeight(bounds);
    std::set<std::string> layers = {kStations, kPoints};
    for (const SurveyPoint& point : survey.points)
        layers.insert(LayerOf(point, options));

    std::string text;
    Group(text, 0, "SECTION");
    Group(text, 2, "HEADER");
    Group(text, 9, "$ACADVER");
    Group(text, 1, "AC1009");
    Group(text, 9, "$DWGCODEPAGE");
    Group(text, 3, "ANSI_1252");
    Group(text, 9, "$EXTMIN");
    Real(text, 10, bounds.minEast);
    Real(text, 20, bounds.minNorth);
    Group(text, 9, "$EXTMAX");
    Real(text, 10, bounds.maxEast);
    Real(text, 20, bounds.maxNorth);
    // Points drawn as a circle with a cross, a text height across.
    Group(text, 9, "$PDMODE");
    Group(text, 70, "35");
    Group(text, 9, "$PDSIZE");
    Real(text, 40, height);
    Group(text, 0, "ENDSEC");

    Group(text, 0, "SECTION");
    Group(text, 2, "TABLES");
    Group(text, 0, "TABLE");
    Group(text, 2, "LTYPE");
    Group(text, 70, "1");
    Group(text, 0, "LTYPE");
    Group(text, 2, "CONTINUOUS");
    Group(text, 70, "0");
    Group(text, 3, "Solid line");
    Group(text, 72, "65");
    Group(text, 73, "0");
    Real(text, 40, 0.0);
    Group(text, 0, "ENDTAB");
    Group(text, 0, "TABLE");
    Group(text, 2, "LAYER");
    Group(text, 70, std::to_string(layers.size()));
    for (const std::string& layer : layers) {
        Group(text, 0, "LAYER");
        Group(text, 2, layer);
        Group(text, 70, "0");
        Group(text, 62, layer == kStations ? "1" : "7"); // stations red
        Group(text, 6, "CONTINUOUS");
    }
    Group(text, 0, "ENDTAB");
    Group(text, 0, "TABLE");
    Group(text, 2, "STYLE");
    Group(text, 70, "1");
    Group(text, 0, "STYLE");
    Group(text, 2, "STANDARD");
    Group(text, 70, "0");
    Real(text, 40, 0.0);
    Real(text, 41, 1.0);
    Real(text, 50, 0.0);
    Group(text, 71, "0");
    Real(text, 42, height);
    Group(text, 3, "txt");
    Group(text, 4, "");
    Group(text, 0, "ENDTAB");
    Group(text, 0, "ENDSEC");

    Group(text, 0, "SECTION");
    Group(text, 2, "ENTITIES");
    out << text;
    for (const SurveyPoint& point : survey.points) {
        const Record& record = *point.record;
        const std::string layer = LayerOf(point, options);
        const double east = point.y;
        const double north = point.x;
        const double z = point.z.value_or(0.0);
        text.clear();
        Group(text, 0, "POINT");
        Group(text, 8, layer);
        Real(text, 10, east);
        Real(text, 20, north);
        Real(text, 30, z);
        // The name to the upper right of the point, the code below it.
        auto label = [&](const std::string& value, double dNorth) {
            Group(text, 0, "TEXT");
            Group(text, 8, layer);
            Real(text, 10, east + 0.5 * height);
            Real(text, 20, north + dNorth);
            Real(text, 30, z);
            Real(text, 40, height);
            Group(text, 1, DxfText(value));
        };
        if (!record.name.empty())
            label(record.name, 0.25 * height);
        if (!record.code.empty())
            label(record.code, -1.25 * height);
        out << text;
    }
    text.clear();
    Group(text, 0, "ENDSEC");
    Group(text, 0, "EOF");
    out << text;
}

} // namespace cli::exporting
