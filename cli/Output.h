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
void WriteCsv(std::ostream& out, const CRecordTarget& target);
void WriteJson(std::ostream& out, const CRecordTarget& target, const RunInfo& info);

// An angle in degrees as degrees, minutes and seconds to a tenth of a second: 123°45'30.0".
std::string FormatDms(double degrees);

} // namespace cli
