#include "Gis.h"

#include "cli/export/GeoJson.h"
#include "cli/export/GpkgGeometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace web {

namespace {

using cli::exporting::Survey;
using cli::exporting::SurveyPoint;
using cli::exporting::SurveyRecord;

// The page's transformation (proj4js) behind the writer's interface, a block at a time. It gives no
// reasons.
class CPageLonLat final : public cli::exporting::CLonLatTransform {
public:
    CPageLonLat(int code, const ToLonLat& toLonLat) : code_(code), toLonLat_(toLonLat) {}
    std::size_t Transform(double* triples, std::size_t count) override {
        block_.assign(triples, triples + count * 3);
        const std::ptrdiff_t failed = toLonLat_(code_, block_);
        std::copy(block_.begin(), block_.end(), triples);
        return failed < 0 ? count : std::min(count, static_cast<std::size_t>(failed));
    }
    std::string Why(double, double, double) override { return {}; }

private:
    int code_;
    const ToLonLat& toLonLat_;
    std::vector<double> block_;
};

std::string FileOf(const Survey& survey, const SurveyRecord& record) {
    return record.file < survey.files.size() ? survey.files[record.file] : std::string();
}

} // namespace

std::string WriteGeoJson(std::ostream& out, const Survey& survey, const CrsDefinition& crs,
                         const ToLonLat& toLonLat) {
    CPageLonLat transform(crs.code, toLonLat);
    std::string error;
    if (!cli::exporting::WriteGeoJson(out, survey, "EPSG:" + std::to_string(crs.code), transform, {}, error))
        return error;
    return {};
}

namespace {

// A blob literal; text goes the same way, cast, so that no byte of a name can end or break the SQL.
std::string Hex(const std::string& bytes) {
    std::string text = "X'";
    for (const char c : bytes)
        text += fmt::format("{:02X}", static_cast<unsigned char>(c));
    return text + "'";
}
std::string Text(const std::string& text) { return "CAST(" + Hex(text) + " AS TEXT)"; }
std::string Real(double value) { return fmt::format("{:.17g}", value); }

// The WGS 84 row that every GeoPackage holds, as GDAL writes it.
constexpr const char* kWgs84Wkt =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
    "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\","
    "0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AXIS[\"Latitude\",NORTH],AXIS[\"Longitude\",EAST],"
    "AUTHORITY[\"EPSG\",\"4326\"]]";

} // namespace

void WriteGeoPackageSql(std::ostream& out, const Survey& survey, const CrsDefinition* crs) {
    // Without --crs the coordinates are local: the undefined Cartesian system (srs_id -1), not the
    // undefined geographic one, so that GIS programs do not read metres as degrees.
    const std::int32_t srsId = crs != nullptr ? crs->code : -1;
    out << "PRAGMA application_id = 1196444487;\n" // "GPKG"
           "PRAGMA user_version = 10200;\n"        // GeoPackage 1.2
           "BEGIN;\n"
           "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL,srs_id INTEGER NOT NULL PRIMARY KEY,"
           "organization TEXT NOT NULL,organization_coordsys_id INTEGER NOT NULL,definition  TEXT NOT NULL,"
           "description TEXT);\n"
           "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined Cartesian SRS',-1,'NONE',-1,'undefined',"
           "'undefined Cartesian coordinate reference system');\n"
           "INSERT INTO gpkg_spatial_ref_sys VALUES ('Undefined geographic SRS',0,'NONE',0,'undefined',"
           "'undefined geographic coordinate reference system');\n"
           "INSERT INTO gpkg_spatial_ref_sys VALUES ('WGS 84 geodetic',4326,'EPSG',4326,'"
        << kWgs84Wkt << "','longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');\n";
    if (crs != nullptr && crs->code != 4326)
        out << "INSERT INTO gpkg_spatial_ref_sys VALUES (" << Text(crs->name) << "," << crs->code
            << ",'EPSG'," << crs->code << "," << Text(crs->wkt) << ",NULL);\n";
    out << "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY,data_type TEXT NOT NULL,"
           "identifier TEXT UNIQUE,description TEXT DEFAULT '',last_change DATETIME NOT NULL DEFAULT "
           "(strftime('%Y-%m-%dT%H:%M:%fZ','now')),min_x DOUBLE, min_y DOUBLE,max_x DOUBLE, max_y DOUBLE,"
           "srs_id INTEGER,CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES "
           "gpkg_spatial_ref_sys(srs_id));\n"
           "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL,column_name TEXT NOT NULL,"
           "geometry_type_name TEXT NOT NULL,srs_id INTEGER NOT NULL,z TINYINT NOT NULL,m TINYINT NOT NULL,"
           "CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),CONSTRAINT uk_gc_table_name UNIQUE "
           "(table_name),CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),"
           "CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));\n";

    for (const bool stations : {true, false}) {
        const char* const table = stations ? "stations" : "points";
        // Z declared as the program does: none (0), mandatory when every point has it (1), optional (2).
        bool someZ = false, allZ = true;
        double minEast = 0, minNorth = 0, maxEast = 0, maxNorth = 0;
        bool empty = true;
        for (const SurveyPoint& point : survey.points) {
            if (point.station != stations)
                continue;
            someZ = someZ || point.z.has_value();
            allZ = allZ && point.z.has_value();
            // An empty point (its position not a number) has no extent.
            if (cli::exporting::IsEmptyPoint(point.y, point.x))
                continue;
            minEast = empty ? point.y : std::min(minEast, point.y);
            maxEast = empty ? point.y : std::max(maxEast, point.y);
            minNorth = empty ? point.x : std::min(minNorth, point.x);
            maxNorth = empty ? point.x : std::max(maxNorth, point.x);
            empty = false;
        }
        const int z = !someZ ? 0 : allZ ? 1 : 2;
        out << "CREATE TABLE \"" << table
            << "\" ( \"fid\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"geom\" POINT, \"name\" TEXT, "
               "\"code\" TEXT, \"source\" TEXT, \"file\" TEXT, \"line\" INTEGER);\n"
            << "INSERT INTO gpkg_contents (table_name,data_type,identifier,description,min_x,min_y,max_x,"
               "max_y,srs_id) VALUES ('"
            << table << "','features','" << table << "',''";
        if (empty)
            out << ",NULL,NULL,NULL,NULL";
        else
            out << "," << Real(minEast) << "," << Real(minNorth) << "," << Real(maxEast) << ","
                << Real(maxNorth);
        out << "," << srsId << ");\n"
            << "INSERT INTO gpkg_geometry_columns VALUES ('" << table << "','geom','POINT'," << srsId << ","
            << z << ",0);\n";
        std::string blob;
        for (const SurveyPoint& point : survey.points) {
            if (point.station != stations)
                continue;
            const SurveyRecord& record = *point.record;
            cli::exporting::EncodeGpkgPoint(blob, srsId, point.y, point.x, point.z);
            out << "INSERT INTO \"" << table << "\" (geom,name,code,source,file,line) VALUES (" << Hex(blob)
                << "," << Text(std::string(record.Name())) << ","
                << (record.Code().empty() ? std::string("NULL") : Text(std::string(record.Code()))) << ","
                << (point.computed ? "'computed'" : "'recorded'") << ","
                << (record.file < survey.files.size() ? Text(FileOf(survey, record)) : std::string("NULL"))
                << "," << (record.line != 0 ? std::to_string(record.line) : std::string("NULL")) << ");\n";
        }
    }
    out << "COMMIT;\n";
}

} // namespace web
