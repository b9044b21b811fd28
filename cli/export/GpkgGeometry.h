// The GeoPackage's encoding of a point geometry, as GDAL writes it: the header ("GP", version 0,
// flags, the srs_id), then the point as ISO WKB, all little endian and with no envelope. A point
// whose east or north is not a number is written as an empty point, every coordinate NaN, as GDAL
// takes such a point for one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli::exporting {

// True when the point is written as an empty one: it has no extent and no place in a spatial index.
bool IsEmptyPoint(double east, double north);

// Replaces blob's bytes with the point's geometry.
void EncodeGpkgPoint(std::string& blob, std::int32_t srsId, double east, double north,
                     const std::optional<double>& z);

} // namespace cli::exporting
