// The file formats of the plan, chosen by the output's extension; the program checks them before the
// drawing library is loaded.
#pragma once

#include <string>

namespace cli {

enum class PlotFormat { Svg, Png, Pdf };

// The format for the name's extension (.svg, .png, .pdf, any case); false for another.
bool PlotFormatOf(const std::string& path, PlotFormat& format);

} // namespace cli
