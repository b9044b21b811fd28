/*
 * Text forms and column data for the outputs: a GUID in braces, an angle as degrees, minutes and
 * seconds, and the table that ties measured values of a Record to their names and kind. A writer
 * loops over the table and reads each value through its member pointer, so the order of the rows
 * is the order in the JSON records.
 */
#include "cli/output/Output.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace cli {

std::string FormatGuid(const Plugin::GUID& id) {
    return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", id.Data1,
                       id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                       id.Data4[5], id.Data4[6], id.Data4[7]);
}

const std::array<ValueColumn, 11> kValueColumns = {{
    {"X", "x", &Record::x, ValueColumn::Length},
    {"Y", "y", &Record::y, ValueColumn::Length},
    {"Z", "z", &Record::z, ValueColumn::Length},
    {"SD", "slope_distance", &Record::slopeDistance, ValueColumn::Length},
    {"HD", "horizontal_distance", &Record::horizontalDistance, ValueColumn::Length},
    {"dH", "height_difference", &Record::heightDifference, ValueColumn::Length},
    {"Hz", "hz", &Record::horizontalAngle, ValueColumn::Angle},
    {"V", "v", &Record::verticalAngle, ValueColumn::Angle},
    {"th", "target_height", &Record::targetHeight, ValueColumn::Length},
    {"ih", "instrument_height", &Record::instrumentHeight, ValueColumn::Length},
    {"T", "temperature", &Record::temperature, ValueColumn::Air},
}};

char* WriteDms(char* out, double degrees) {
    // Below 1e9 degrees the tenths of a second stay under 3.6e13, well inside 64 bits.
    if (!std::isfinite(degrees) || std::fabs(degrees) >= 1e9)
        return fmt::format_to(out, FMT_COMPILE("{}°"), degrees);
    const bool negative = degrees < 0;
    // Rounded once, before the split, so that a carry reaches the minutes and degrees: 12.9999999
    // gives 468000 tenths and 13°00'00.0", not 12°59'60.0".
    const auto tenths = static_cast<std::int64_t>(std::llround(std::fabs(degrees) * 36000.0));
    const std::int64_t d = tenths / 36000;
    const auto m = static_cast<int>(tenths / 600 % 60);
    // Tenths of a second, 0 to 599: 453 is written as 45.3.
    const auto s = static_cast<int>(tenths % 600);
    // -ddd°mm'ss.s": written by hand, as it is the table's most frequent cell.
    if (negative && tenths != 0)
        *out++ = '-';
    out = std::to_chars(out, out + 24, d).ptr;
    const char parts[] = {'\xC2',
                          '\xB0',
                          static_cast<char>('0' + m / 10),
                          static_cast<char>('0' + m % 10),
                          '\'',
                          static_cast<char>('0' + s / 100),
                          static_cast<char>('0' + s / 10 % 10),
                          '.',
                          static_cast<char>('0' + s % 10),
                          '"'};
    // No terminating null is written; the returned end marks the text's length.
    std::memcpy(out, parts, sizeof parts);
    return out + sizeof parts;
}

} // namespace cli
