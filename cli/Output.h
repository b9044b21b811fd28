// The output formats of elta-import: an aligned table, CSV (RFC 4180) and one JSON document.
#pragma once

#include "Records.h"

#include <ostream>
#include <string>

namespace cli {

enum class OutputFormat { Table, Csv, Json };

struct RunInfo {
    std::string moduleName;
    std::string moduleId;
};

void WriteTable(std::ostream& out, const CRecordTarget& target);

// CSV (RFC 4180, UTF-8, CRLF), written as the records come: the header, then a row per record. The
// text gathers in a buffer that goes out in large blocks, or all of it at Flush when holdUntilEnd.
class CCsvWriter {
public:
    CCsvWriter(std::ostream& out, bool holdUntilEnd);
    CCsvWriter(const CCsvWriter&) = delete;
    CCsvWriter& operator=(const CCsvWriter&) = delete;
    ~CCsvWriter();

    void Write(const Record& record, const std::string& fileName);
    // Writes out what the buffer holds.
    void Flush();

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;

    void AppendNumber(double value);
    void AppendField(const std::string& text);

    std::ostream& out_;
    bool holdUntilEnd_;
    std::string buffer_;
    std::size_t fieldFile_ = 0; // the file whose field fileField_ holds, when that is not empty
    std::string fileField_;
};
void WriteJson(std::ostream& out, const CRecordTarget& target, const RunInfo& info);

// An angle in degrees as degrees, minutes and seconds to a tenth of a second: 123°45'30.0".
std::string FormatDms(double degrees);

} // namespace cli
