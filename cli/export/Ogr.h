// GeoPackage through GDAL/OGR, with PROJ for the coordinate systems (GeoJSON: ProjLonLat.h).
#pragma once

#include "Survey.h"

#include <ostream>
#include <string>

namespace cli::exporting {

enum class OgrFormat { GeoPackage };

// Empty when crs names a coordinate system that PROJ knows ("EPSG:NNNN"), else why not.
std::string CheckCrs(const std::string& crs);

// Writes the points (stations and points as their own layers) with name, code and Z, x east and
// y north. path may be a device or pipe. Returns false with the reason in error.
bool WriteOgr(const std::string& path, OgrFormat format, const Survey& survey, const ExportOptions& options,
              std::string& error);

} // namespace cli::exporting
