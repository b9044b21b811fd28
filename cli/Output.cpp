#include "Output.h"

#include "HostText.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace cli {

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

void AppendDms(std::string& out, double degrees) {
    if (!std::isfinite(degrees) || std::fabs(degrees) >= 1e9) {
        fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}°"), degrees);
        return;
    }
    const bool negative = degrees < 0;
    const auto tenths = static_cast<std::int64_t>(std::llround(std::fabs(degrees) * 36000.0));
    const std::int64_t d = tenths / 36000;
    const auto m = static_cast<int>(tenths / 600 % 60);
    const auto s = static_cast<int>(tenths % 600);
    // -ddd°mm'ss.s": written by hand, as it is the table's most frequent cell.
    char text[40];
    char* end = text;
    if (negative && tenths != 0)
        *end++ = '-';
    end = std::to_chars(end, text + 24, d).ptr;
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
    std::memcpy(end, parts, sizeof parts);
    out.append(text, end + sizeof parts);
}

CCsvWriter::CCsvWriter(std::ostream& out) : out_(out) {
    buffer_.reserve(kBlock + kBlock / 4);
    buffer_ += "file,line,kind,name,code";
    for (const ValueColumn& column : kValueColumns) {
        buffer_ += ',';
        buffer_ += column.csv;
        if (column.member == &Record::verticalAngle)
            buffer_ += ",no_vertical_angle";
    }
    buffer_ += ",pressure\r\n";
}

CCsvWriter::~CCsvWriter() = default;

void CCsvWriter::Write(const Record& record, const std::string& fileName) {
    // The file's field is the same in all its rows.
    if (record.file != fieldFile_ || fileField_.empty()) {
        fieldFile_ = record.file;
        buffer_.swap(fileField_);
        buffer_.clear();
        AppendField(fileName);
        buffer_.swap(fileField_);
    }
    buffer_ += fileField_;
    buffer_ += ',';
    if (record.line != 0) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, record.line).ptr;
        buffer_.append(digits, end);
    }
    buffer_ += ',';
    buffer_ += RecordKindName(record.kind);
    buffer_ += ',';
    AppendField(record.name);
    buffer_ += ',';
    AppendField(record.code);
    for (const ValueColumn& column : kValueColumns) {
        buffer_ += ',';
        if (const auto& value = record.*column.member)
            AppendNumber(*value);
        if (column.member == &Record::verticalAngle) {
            buffer_ += ',';
            if (record.noVerticalAngle)
                buffer_ += '1';
        }
    }
    buffer_ += ',';
    if (record.pressure)
        AppendNumber(*record.pressure);
    buffer_ += "\r\n";
    if (buffer_.size() >= kBlock)
        Flush();
}

void CCsvWriter::Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

// The same text as Number: the shortest that reads back as the same double. Most values of a recording
// have a few decimals; for those that are a whole number of millionths this writes the digits directly.
// Below 1e8 a millionth is larger than the spacing of doubles, so that number is the only one of its
// decimals that reads back as the value, and with its trailing zeros taken off it is the shortest;
// from 1e-3 on, the general format writes it without an exponent.
void CCsvWriter::AppendNumber(double value) {
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-3 && magnitude < 1e8) {
        // Rounded any way: the test below decides whether it is the value.
        const auto millionths = static_cast<std::int64_t>(magnitude * 1e6 + 0.5);
        if (static_cast<double>(millionths) / 1e6 == magnitude) {
            char text[32];
            char* end = text;
            if (value < 0)
                *end++ = '-';
            end = std::to_chars(end, text + sizeof text, millionths / 1000000).ptr;
            auto fraction = static_cast<int>(millionths % 1000000);
            if (fraction != 0) {
                int places = 6;
                while (fraction % 10 == 0) {
                    fraction /= 10;
                    --places;
                }
                *end++ = '.';
                for (int k = places - 1; k >= 0; --k) {
                    end[k] = static_cast<char>('0' + fraction % 10);
                    fraction /= 10;
                }
                end += places;
            }
            buffer_.append(text, end);
            return;
        }
    }
    char text[32]; // the longest shortest text of a double has 24 characters
    char* const end = fmt::format_to(text, FMT_COMPILE("{}"), value);
    buffer_.append(text, end);
}

void CCsvWriter::AppendField(const std::string& text) {
    const auto special = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    if (std::none_of(text.begin(), text.end(), special)) {
        buffer_ += text;
        return;
    }
    buffer_ += '"';
    for (const char c : text) {
        if (c == '"')
            buffer_ += '"';
        buffer_ += c;
    }
    buffer_ += '"';
}

} // namespace cli
