// DXF (release 12, ASCII): each point a POINT at (Y, X, Z) with its name and code as TEXT beside it;
// stations and points on separate layers.
#pragma once

#include "Survey.h"

#include <ostream>
#include <string>

namespace cli::exporting {

// A text as a DXF group value holds it: characters outside ASCII as \U+XXXX, control characters in
// caret form (^J), a caret as "^ " and a percent sign as "%%%", so that no "%%" control code forms.
std::string DxfText(const std::string& utf8);

// The name of the layer for a code: the characters that layer names allow, others as '_'.
std::string DxfLayerName(const std::string& text);

void WriteDxf(std::ostream& out, const Survey& survey, const ExportOptions& options);

} // namespace cli::exporting
