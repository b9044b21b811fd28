// GeoPackage and GeoJSON through GDAL/OGR, with PROJ for the coordinate systems.
#pragma once

#include "Survey.h"

#include <ostream>
#include <string>

namespace cli::exporting {

enum class OgrFormat { GeoPackage, GeoJson };

// Empty when crs names a coordinate system that PROJ knows ("EPSG:NNNN"), else why not.
std::string CheckCrs(const std::string& crs);

// Writes the points (stations and points as their own layers in a GeoPackage, one collection with a
// "station" property in GeoJSON) with name, code and Z, x east and y north. GeoJSON holds longitude
// and latitude: options.crs is required and the points are transformed from it. path may be
// a device or pipe. Returns false with the reason in error.
bool WriteOgr(const std::string& path, OgrFormat format, const Survey& survey, const ExportOptions& options,
              std::string& error);
// The same written to out as GDAL makes it, through a file handler of GDAL's that writes to the
// stream, so that the output's own stream sees every byte and its failures.
bool WriteOgrTo(std::ostream& out, OgrFormat format, const Survey& survey, const ExportOptions& options,
                std::string& error);

} // namespace cli::exporting
