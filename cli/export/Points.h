// The point list that survey and CAD programs import: a row per point with a plan position.
#pragma once

#include "Survey.h"

#include <ostream>
#include <string>

namespace cli::exporting {

// Empty when the columns are a usable order of the letters P, N, E, Z, D and C (each at most
// once), else what is wrong with them.
std::string CheckColumns(const std::string& columns);

// One row per point (name, northing X, easting Y, elevation Z, code, and "recorded" or "computed"
// for where its coordinates come from, in the order of options.columns), no header, CRLF. A cell that holds
// the delimiter, a quote or a line end is quoted as in CSV; a missing Z is an empty cell.
void WritePoints(std::ostream& out, const Survey& survey, const ExportOptions& options);

} // namespace cli::exporting
