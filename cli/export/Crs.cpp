#include "Crs.h"

#include <cctype>

namespace cli::exporting {

// Only EPSG codes: a free text would let GDAL read files or fetch from the network.
bool ParseEpsg(const std::string& crs, int& code) {
    if (crs.size() < 6 || crs.size() > 11)
        return false;
    for (std::size_t i = 0; i < 5; ++i)
        if (std::toupper(static_cast<unsigned char>(crs[i])) != "EPSG:"[i])
            return false;
    code = 0;
    for (std::size_t i = 5; i < crs.size(); ++i) {
        if (crs[i] < '0' || crs[i] > '9')
            return false;
        code = code * 10 + (crs[i] - '0');
    }
    return code > 0;
}

std::string CheckCrsForm(const std::string& crs) {
    int code = 0;
    if (!ParseEpsg(crs, code))
        return "\"" + crs + "\" is not of the form EPSG:NNNN";
    return {};
}

} // namespace cli::exporting
