// What the output formats of elta-import share: the run's module, the value columns, the DMS text.
#pragma once

#include "cli/convert/Records.h"
#include <elta-import/Plugin.h>

#include <array>
#include <optional>
#include <string>

namespace cli {

struct RunInfo {
    std::string moduleName;
    std::string moduleId; // FormatGuid of the plug-in's identifier
};

// A GUID in its registry form, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string FormatGuid(const Plugin::GUID& id);

// The value columns, in output order: name for the table and CSV, key for JSON. Pressure comes
// last and "no vertical angle" sits after V; each writer handles them next to this table.
struct ValueColumn {
    const char* table;
    const char* csv;
    std::optional<double> Record::*member;
    enum { Length, Angle, Air } style;
};
extern const std::array<ValueColumn, 11> kValueColumns;

// The room WriteDms needs.
constexpr int kMaxDmsChars = 48;

// An angle in degrees as degrees, minutes and seconds to a tenth of a second, 123°45'30.0", at out,
// which has room for kMaxDmsChars; gives the end of the text. Its only character of more than one
// byte is the degree sign.
char* WriteDms(char* out, double degrees);

} // namespace cli
