// The coordinate systems that --crs may name, checked for their form without GDAL or PROJ: the
// program checks the option before the library of the GIS formats is loaded.
#pragma once

#include <string>

namespace cli::exporting {

// The code of "EPSG:NNNN" (the prefix in any case); false for any other text.
bool ParseEpsg(const std::string& crs, int& code);

// Empty when crs is of the form EPSG:NNNN, else why not.
std::string CheckCrsForm(const std::string& crs);

} // namespace cli::exporting
