// DXF (release 12, ASCII): each point a POINT at (Y, X, Z) and an INSERT of the point block there with
// its name, code, height, source, file and line as attributes (name and code shown beside it);
// stations and points on separate layers.
#pragma once

#include "Survey.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace cli::exporting {

// A text as a DXF group value holds it: characters outside ASCII as \U+XXXX, control characters in
// caret form (^J), a caret as "^ " and a percent sign as "%%%", so that no "%%" control code forms.
std::string DxfText(std::string_view utf8);

// A text as a release 12 layer name holds it (letters, digits, '_', '-' and '$', case-blind): letters
// in capitals, other ASCII characters as '_', others as $XXXX (their code point, U+FFFD beyond
// 16 bits), whole characters up to limit bytes.
std::string DxfLayerName(std::string_view utf8, std::size_t limit = 31);

// The spacing of the survey, which sets the text height: the median of each point's distance in plan
// to the nearest point at another place, a centimetre away or more (closer is the same mark measured
// again). A few far points (a 0/0 line in a survey in UTM numbers) leave it as it is, where the extent
// would follow them. Zero when no two points stand apart.
double PointSpacing(const Survey& survey);

void WriteDxf(std::ostream& out, const Survey& survey, const ExportOptions& options);

} // namespace cli::exporting
