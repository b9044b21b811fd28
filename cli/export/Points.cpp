#include "Points.h"

#include <fmt/format.h>

namespace cli::exporting {

std::string CheckColumns(const std::string& columns) {
    if (columns.empty())
        return "no columns given";
    std::string seen;
    for (const char c : columns) {
        const char letter = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (std::string("PNEZDC").find(letter) == std::string::npos)
            return fmt::format("'{}' is not one of P, N, E, Z, D, C", c);
        if (seen.find(letter) != std::string::npos)
            return fmt::format("'{}' is given twice", letter);
        seen += letter;
    }
    return {};
}

namespace {

void AppendCell(std::string& row, std::string_view text, char delimiter) {
    if (text.find_first_of(std::string{delimiter, '"', '\r', '\n'}) == std::string::npos) {
        row += text;
        return;
    }
    row += '"';
    for (const char c : text) {
        if (c == '"')
            row += '"';
        row += c;
    }
    row += '"';
}

} // namespace

void WritePoints(std::ostream& out, const Survey& survey, const ExportOptions& options) {
    std::string row;
    CProgressSteps progress(options.progress, survey.points.size());
    for (const SurveyPoint& point : survey.points) {
        progress.Step(static_cast<std::size_t>(&point - survey.points.data()));
        const SurveyRecord& record = *point.record;
        row.clear();
        for (std::size_t c = 0; c < options.columns.size(); ++c) {
            if (c > 0)
                row += options.delimiter;
            switch (options.columns[c] | 0x20) {
            case 'p':
                AppendCell(row, record.Name(), options.delimiter);
                break;
            case 'n':
                row += Number(point.x);
                break;
            case 'e':
                row += Number(point.y);
                break;
            case 'z':
                if (point.z)
                    row += Number(*point.z);
                break;
            case 'd':
                AppendCell(row, record.Code(), options.delimiter);
                break;
            case 'c':
                row += point.computed ? "computed" : "recorded";
                break;
            default:
                break;
            }
        }
        row += "\r\n";
        out << row;
    }
}

} // namespace cli::exporting
