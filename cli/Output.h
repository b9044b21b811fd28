// The output formats of elta-import: what they share, and the CSV writer (the table and JSON have
// their own files).
#pragma once

#include "Records.h"

#include <array>
#include <optional>
#include <ostream>
#include <string>

namespace cli {

struct RunInfo {
    std::string moduleName;
    std::string moduleId;
};

// The value columns, in output order: name for the table and CSV, key for JSON. Pressure comes
// last and "no vertical angle" sits after V; each writer handles them next to this table.
struct ValueColumn {
    const char* table;
    const char* csv;
    std::optional<double> Record::*member;
    enum { Length, Angle, Air } style;
};
extern const std::array<ValueColumn, 11> kValueColumns;

// CSV (RFC 4180, UTF-8, CRLF), written as the records come: the header, then a row per record. The
// text gathers in a buffer that goes out in large blocks.
class CCsvWriter {
public:
    explicit CCsvWriter(std::ostream& out);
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
    std::string buffer_;
    std::size_t fieldFile_ = 0; // the file whose field fileField_ holds, when that is not empty
    std::string fileField_;
};

// An angle in degrees appended to out as degrees, minutes and seconds to a tenth of a second:
// 123°45'30.0".
void AppendDms(std::string& out, double degrees);

} // namespace cli
