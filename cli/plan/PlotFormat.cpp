/*
 * Finds the plan format from the text after the last dot of the output name, lowering only A to Z
 * by hand so that the locale plays no part; on false, format stays untouched.
 */
#include "cli/plan/PlotFormat.h"

namespace cli {

bool PlotFormatOf(const std::string& path, PlotFormat& format) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == "svg")
        format = PlotFormat::Svg;
    else if (extension == "png")
        format = PlotFormat::Png;
    else if (extension == "pdf")
        format = PlotFormat::Pdf;
    else
        return false;
    return true;
}

} // namespace cli
