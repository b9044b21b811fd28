// GeoJSON and GeoPackage in the page, where GDAL is not: the same features, fields and numbers as
// elta-import's GIS exports. The transformation to longitude and latitude is the page's (proj4js);
// the GeoPackage is handed over as the SQL that makes it, which the page runs in SQLite (sql.js).
#pragma once

#include "cli/export/Survey.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace web {

// A coordinate system as the page's definitions give it.
struct CrsDefinition {
    int code = 0;     // EPSG
    std::string name; // "ETRS89 / UTM zone 33N"
    std::string wkt;
};

// Transforms triples (east, north, height) in place to (longitude, latitude, height); gives the index
// of the first triple it could not transform, or -1.
using ToLonLat = std::function<std::ptrdiff_t(int code, std::vector<double>& triples)>;

// Writes the survey as `elta-import -f geojson --crs EPSG:code` does; empty, or why not.
std::string WriteGeoJson(std::ostream& out, const cli::exporting::Survey& survey, const CrsDefinition& crs,
                         const ToLonLat& toLonLat);

// Writes the SQL that makes the GeoPackage of `elta-import -f gpkg` (crs null: without --crs).
void WriteGeoPackageSql(std::ostream& out, const cli::exporting::Survey& survey, const CrsDefinition* crs);

} // namespace web
