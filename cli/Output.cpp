#include "Output.h"

#include "HostText.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>

namespace cli {

namespace {

// The value columns, in output order: name for the table and CSV, key for JSON.
struct ValueColumn {
    const char* table;
    const char* csv;
    std::optional<double> Record::*member;
    enum { Length, Angle, Air } style;
};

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
// Pressure comes last and "no vertical angle" sits after V; they are handled next to the table.

// Shortest text that reads back as the same double.
std::string Number(double value) { return fmt::format("{}", value); }

std::string TableValue(const ValueColumn& column, double value) {
    switch (column.style) {
    case ValueColumn::Length:
        return fmt::format("{:.3f}", value);
    case ValueColumn::Angle:
        return FormatDms(value);
    case ValueColumn::Air:
        return fmt::format("{:.1f}", value);
    }
    return Number(value);
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string LineText(std::uint32_t line) { return line == 0 ? std::string() : std::to_string(line); }

} // namespace

std::string FormatDms(double degrees) {
    if (!std::isfinite(degrees) || std::fabs(degrees) >= 1e9)
        return fmt::format("{}°", degrees);
    const bool negative = degrees < 0;
    const auto tenths = static_cast<std::int64_t>(std::llround(std::fabs(degrees) * 36000.0));
    const std::int64_t d = tenths / 36000;
    const std::int64_t m = tenths / 600 % 60;
    const std::int64_t s = tenths % 600;
    return fmt::format("{}{}°{:02}'{:02}.{}\"", negative && tenths != 0 ? "-" : "", d, m, s / 10, s % 10);
}

void WriteTable(std::ostream& out, const CRecordTarget& target) {
    const auto& records = target.Records();
    const auto& files = target.Files();

    std::vector<std::string> headings = {"File", "Line", "Kind", "Name", "Code"};
    std::vector<bool> rightAligned = {false, true, false, false, false};
    std::vector<std::vector<std::string>> rows(records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        const Record& record = records[r];
        rows[r] = {files[record.file].name, LineText(record.line), RecordKindName(record.kind), record.name,
                   record.code.value_or("")};
    }
    // Only the value columns that some record fills.
    auto addColumn = [&](const std::string& heading, auto valueOf) {
        bool used = false;
        for (const Record& record : records)
            used = used || valueOf(record).has_value();
        if (!used)
            return;
        headings.push_back(heading);
        rightAligned.push_back(true);
        for (std::size_t r = 0; r < records.size(); ++r)
            rows[r].push_back(valueOf(records[r]).value_or(""));
    };
    for (const ValueColumn& column : kValueColumns) {
        addColumn(column.table, [&column](const Record& record) -> std::optional<std::string> {
            const auto& value = record.*column.member;
            if (!value) {
                if (column.member == &Record::verticalAngle && record.noVerticalAngle)
                    return std::string("none");
                return std::nullopt;
            }
            return TableValue(column, *value);
        });
    }
    addColumn("P", [](const Record& record) -> std::optional<std::string> {
        if (!record.pressure)
            return std::nullopt;
        return fmt::format("{:.1f}", *record.pressure);
    });

    std::vector<std::size_t> widths(headings.size());
    for (std::size_t c = 0; c < headings.size(); ++c) {
        widths[c] = DisplayWidth(headings[c]);
        for (const auto& row : rows)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    auto writeRow = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string padding(widths[c] - DisplayWidth(row[c]), ' ');
            if (c > 0)
                line += "  ";
            line += rightAligned[c] ? padding + row[c] : row[c] + padding;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << '\n';
    };
    writeRow(headings);
    for (const auto& row : rows)
        writeRow(row);
}

void WriteCsv(std::ostream& out, const CRecordTarget& target) {
    const auto& files = target.Files();
    out << "file,line,kind,name,code";
    for (const ValueColumn& column : kValueColumns) {
        out << ',' << column.csv;
        if (column.member == &Record::verticalAngle)
            out << ",no_vertical_angle";
    }
    out << ",pressure\r\n";
    for (const Record& record : target.Records()) {
        out << CsvField(files[record.file].name) << ',' << LineText(record.line) << ','
            << RecordKindName(record.kind) << ',' << CsvField(record.name) << ','
            << CsvField(record.code.value_or(""));
        for (const ValueColumn& column : kValueColumns) {
            const auto& value = record.*column.member;
            out << ',' << (value ? Number(*value) : "");
            if (column.member == &Record::verticalAngle)
                out << ',' << (record.noVerticalAngle ? "1" : "");
        }
        out << ',' << (record.pressure ? Number(*record.pressure) : "") << "\r\n";
    }
}

void WriteJson(std::ostream& out, const CRecordTarget& target, const RunInfo& info) {
    using nlohmann::ordered_json;
    const auto& files = target.Files();
    auto lineValue = [](std::uint32_t line) {
        return line == 0 ? ordered_json(nullptr) : ordered_json(line);
    };

    ordered_json document;
    document["module"] = {{"name", info.moduleName}, {"id", info.moduleId}};
    document["units"] = {{"length", "m"}, {"angle", "degree"}, {"pressure", "hPa"}, {"temperature", "°C"}};
    ordered_json fileList = ordered_json::array();
    for (const FileResult& file : files) {
        ordered_json entry = {{"name", file.name}, {"read", file.read}};
        entry["error"] = file.error.empty() ? ordered_json(nullptr) : ordered_json(file.error);
        entry["records"] = file.records;
        entry["messages"] = file.messages;
        fileList.push_back(std::move(entry));
    }
    document["files"] = std::move(fileList);

    ordered_json recordList = ordered_json::array();
    for (const Record& record : target.Records()) {
        ordered_json entry = {{"file", files[record.file].name},
                              {"line", lineValue(record.line)},
                              {"kind", RecordKindName(record.kind)},
                              {"name", record.name}};
        entry["code"] = record.code ? ordered_json(*record.code) : ordered_json(nullptr);
        for (const ValueColumn& column : kValueColumns) {
            if (const auto& value = record.*column.member)
                entry[column.csv] = *value;
            if (column.member == &Record::verticalAngle && record.noVerticalAngle)
                entry["no_vertical_angle"] = true;
        }
        if (record.pressure)
            entry["pressure"] = *record.pressure;
        recordList.push_back(std::move(entry));
    }
    document["records"] = std::move(recordList);

    ordered_json messageList = ordered_json::array();
    for (const Message& message : target.Messages())
        messageList.push_back(
            {{"file", files[message.file].name}, {"line", lineValue(message.line)}, {"text", message.text}});
    document["messages"] = std::move(messageList);

    out << document.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
}

} // namespace cli
