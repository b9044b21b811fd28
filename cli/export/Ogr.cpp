#include "Ogr.h"

#include "Crs.h"
#include "GpkgIndex.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cli::exporting {

namespace {

// GDAL reports through a handler; the last failure is what the user sees.
struct ErrorCapture {
    std::string last;
    ErrorCapture() { CPLPushErrorHandlerEx(Handler, this); }
    ~ErrorCapture() { CPLPopErrorHandler(); }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    static void CPL_STDCALL Handler(CPLErr level, CPLErrorNum, const char* message) {
        if (level >= CE_Failure)
            static_cast<ErrorCapture*>(CPLGetErrorHandlerUserData())->last = message;
    }
};

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};

bool MakeSrs(const std::string& crs, OGRSpatialReference& srs) {
    int code = 0;
    if (!ParseEpsg(crs, code) || srs.importFromEPSG(code) != OGRERR_NONE)
        return false;
    // x east (or longitude), y north (or latitude), whatever the axis order the authority gives.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return true;
}

// Runs a statement of SQLite's dialect; false with GDAL's reason in error.
bool RunSql(GDALDataset& dataset, const std::string& sql, ErrorCapture& capture, std::string& error) {
    capture.last.clear();
    OGRLayer* result = dataset.ExecuteSQL(sql.c_str(), nullptr, nullptr);
    if (result != nullptr)
        dataset.ReleaseResultSet(result);
    if (capture.last.empty())
        return true;
    error = "cannot write: " + capture.last;
    return false;
}

std::string SqlName(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}
std::string SqlText(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// Statements of many rows, each at most about this long: few calls, none of them huge.
constexpr std::size_t kSqlChunk = 1 << 20;

// Runs "head (row), (row), ..." for rows 0 to count in statements of about kSqlChunk; done, if set,
// is told the share of the rows written after each.
bool RunRows(GDALDataset& dataset, const std::string& head, std::size_t count,
             const std::function<void(std::string&, std::size_t)>& row, ErrorCapture& capture,
             std::string& error, const std::function<void(float)>& done = {}) {
    std::string sql;
    for (std::size_t i = 0; i < count; ++i) {
        sql += sql.empty() ? head : ",";
        sql += '(';
        row(sql, i);
        sql += ')';
        if (sql.size() >= kSqlChunk || i + 1 == count) {
            if (!RunSql(dataset, sql, capture, error))
                return false;
            sql.clear();
            if (done)
                done(static_cast<float>(i + 1) / static_cast<float>(count));
        }
    }
    return true;
}

// The GeoPackage's R*Tree index of a layer's points (the extension "gpkg_rtree_index"), as GDAL makes
// it, with its tree packed from entries rather than built row by row. The layer was made without one.
// progress, if set, is told the share done (0 to 1) now and then.
bool WriteSpatialIndex(GDALDataset& dataset, OGRLayer& layer, std::vector<RTreeEntry> entries,
                       const std::function<void(float)>& progress, ErrorCapture& capture,
                       std::string& error) {
    // Of the time: packing a fifth, the nodes half, the rows' leaves the rest.
    const auto told = [&progress](float from, float share) {
        return std::function<void(float)>([&progress, from, share](float done) {
            if (progress)
                progress(from + share * done);
        });
    };
    const std::string table = layer.GetName();
    const std::string column = layer.GetGeometryColumn();
    const std::string rtree = "rtree_" + table + "_" + column;
    const std::string t = SqlName(table), c = SqlName(column), r = SqlName(rtree);
    if (!RunSql(dataset, "CREATE VIRTUAL TABLE " + r + " USING rtree(id, minx, maxx, miny, maxy)", capture,
                error))
        return false;
    // The node size SQLite chose for the table: its empty root is one node.
    std::size_t nodeSize = 0;
    {
        capture.last.clear();
        OGRLayer* result = dataset.ExecuteSQL(
            ("SELECT length(data) FROM " + SqlName(rtree + "_node") + " WHERE nodeno = 1").c_str(), nullptr,
            nullptr);
        if (result != nullptr) {
            std::unique_ptr<OGRFeature> row(result->GetNextFeature());
            if (row)
                nodeSize = static_cast<std::size_t>(std::max(0, row->GetFieldAsInteger(0)));
            dataset.ReleaseResultSet(result);
        }
        if (nodeSize < kMinNodeSize) {
            error = "cannot write the spatial index: " +
                    (capture.last.empty() ? "SQLite made nodes of " + std::to_string(nodeSize) + " bytes"
                                          : capture.last);
            return false;
        }
    }
    PackedRTree tree = PackRTree(std::move(entries), nodeSize);
    told(0, 0.2f)(1);
    static const char* const kHex = "0123456789ABCDEF";
    if (!RunRows(
            dataset, "INSERT OR REPLACE INTO " + SqlName(rtree + "_node") + " VALUES", tree.nodes.size(),
            [&](std::string& sql, std::size_t i) {
                const RTreeNode& node = tree.nodes[i];
                sql += std::to_string(node.number);
                sql += ",X'";
                for (const char byte : node.data) {
                    sql += kHex[static_cast<unsigned char>(byte) >> 4];
                    sql += kHex[static_cast<unsigned char>(byte) & 15];
                }
                sql += '\'';
            },
            capture, error, told(0.2f, 0.5f)))
        return false;
    if (!RunRows(
            dataset, "INSERT INTO " + SqlName(rtree + "_parent") + " VALUES", tree.nodes.size() - 1,
            [&](std::string& sql, std::size_t i) {
                const RTreeNode& node = tree.nodes[i + 1];
                sql += std::to_string(node.number);
                sql += ',';
                sql += std::to_string(node.parent);
            },
            capture, error))
        return false;
    // Which leaf holds each row, in the order of the ids, so that the table's B-tree grows at its end;
    // as JSON arrays, which SQLite reads several times faster than rows of VALUES: the leaves of a
    // run of consecutive ids, each run a SELECT of its own (at most kRuns in a statement, below
    // SQLite's limit of 500).
    std::vector<std::pair<std::int64_t, std::int64_t>> leafOf = std::move(tree.leafOf);
    std::sort(leafOf.begin(), leafOf.end());
    constexpr int kRuns = 100;
    std::string sql;
    int runs = 0;
    for (std::size_t i = 0; i < leafOf.size();) {
        sql += sql.empty() ? "INSERT INTO " + SqlName(rtree + "_rowid") + " " : std::string(" UNION ALL ");
        sql += "SELECT " + std::to_string(leafOf[i].first) + " + key, value FROM json_each('[";
        const std::size_t run = i;
        do {
            if (i != run)
                sql += ',';
            sql += std::to_string(leafOf[i].second);
            ++i;
        } while (i < leafOf.size() &&
                 leafOf[i].first == leafOf[run].first + static_cast<std::int64_t>(i - run) &&
                 sql.size() < kSqlChunk);
        sql += "]')";
        if (++runs == kRuns || sql.size() >= kSqlChunk || i == leafOf.size()) {
            if (!RunSql(dataset, sql, capture, error))
                return false;
            sql.clear();
            runs = 0;
            told(0.7f, 0.3f)(static_cast<float>(i) / static_cast<float>(leafOf.size()));
        }
    }

    // The triggers that keep the index up to date when the table is edited, as the GeoPackage's
    // extension gives them.
    const std::string fid = SqlName(layer.GetFIDColumn());
    const std::string oldFid = "OLD." + fid, newFid = "NEW." + fid;
    const std::string insertRow = "INSERT OR REPLACE INTO " + r + " VALUES (" + newFid + ",ST_MinX(NEW." + c +
                                  "), ST_MaxX(NEW." + c + "),ST_MinY(NEW." + c + "), ST_MaxY(NEW." + c +
                                  ")); ";
    const std::string triggers[] = {
        "CREATE TRIGGER " + SqlName(rtree + "_insert") + " AFTER INSERT ON " + t + " WHEN (new." + c +
            " NOT NULL AND NOT ST_IsEmpty(NEW." + c + ")) BEGIN " + insertRow + "END",
        "CREATE TRIGGER " + SqlName(rtree + "_update1") + " AFTER UPDATE OF " + c + " ON " + t + " WHEN " +
            oldFid + " = " + newFid + " AND (NEW." + c + " NOTNULL AND NOT ST_IsEmpty(NEW." + c +
            ")) BEGIN " + insertRow + "END",
        "CREATE TRIGGER " + SqlName(rtree + "_update2") + " AFTER UPDATE OF " + c + " ON " + t + " WHEN " +
            oldFid + " = " + newFid + " AND (NEW." + c + " ISNULL OR ST_IsEmpty(NEW." + c +
            ")) BEGIN DELETE FROM " + r + " WHERE id = " + oldFid + "; END",
        "CREATE TRIGGER " + SqlName(rtree + "_update3") + " AFTER UPDATE ON " + t + " WHEN " + oldFid +
            " != " + newFid + " AND (NEW." + c + " NOTNULL AND NOT ST_IsEmpty(NEW." + c +
            ")) BEGIN DELETE FROM " + r + " WHERE id = " + oldFid + "; " + insertRow + "END",
        "CREATE TRIGGER " + SqlName(rtree + "_update4") + " AFTER UPDATE ON " + t + " WHEN " + oldFid +
            " != " + newFid + " AND (NEW." + c + " ISNULL OR ST_IsEmpty(NEW." + c + ")) BEGIN DELETE FROM " +
            r + " WHERE id IN (" + oldFid + ", " + newFid + "); END",
        "CREATE TRIGGER " + SqlName(rtree + "_delete") + " AFTER DELETE ON " + t + " WHEN old." + c +
            " NOT NULL BEGIN DELETE FROM " + r + " WHERE id = " + oldFid + "; END",
    };
    for (const std::string& trigger : triggers)
        if (!RunSql(dataset, trigger, capture, error))
            return false;
    return RunSql(
               dataset,
               "CREATE TABLE IF NOT EXISTS gpkg_extensions (table_name TEXT,column_name TEXT,extension_name "
               "TEXT NOT NULL,definition TEXT NOT NULL,scope TEXT NOT NULL,CONSTRAINT ge_tce UNIQUE "
               "(table_name, column_name, extension_name))",
               capture, error) &&
           RunSql(dataset,
                  "INSERT INTO gpkg_extensions (table_name,column_name,extension_name,definition,scope) "
                  "VALUES (" +
                      SqlText(table) + ", " + SqlText(column) +
                      ", 'gpkg_rtree_index', 'http://www.geopackage.org/spec120/#extension_rtree', "
                      "'write-only')",
                  capture, error);
}

} // namespace

std::string CheckCrs(const std::string& crs) {
    int code = 0;
    if (!ParseEpsg(crs, code))
        return CheckCrsForm(crs);
    ErrorCapture capture;
    OGRSpatialReference srs;
    if (srs.importFromEPSG(code) != OGRERR_NONE)
        return "\"" + crs + "\" is not a coordinate system that PROJ knows";
    return {};
}

bool WriteOgr(const std::string& path, OgrFormat format, const Survey& survey, const ExportOptions& options,
              std::string& error) {
    GDALAllRegister();
    ErrorCapture capture;
    const bool geojson = format == OgrFormat::GeoJson;

    OGRSpatialReference source;
    const bool hasCrs = !options.crs.empty();
    if (hasCrs && !MakeSrs(options.crs, source)) {
        error = CheckCrs(options.crs);
        return false;
    }
    if (geojson && !hasCrs) {
        error = "GeoJSON holds longitude and latitude: say with --crs EPSG:NNNN which coordinate system "
                "the recording's coordinates are in";
        return false;
    }
    OGRSpatialReference wgs84;
    std::unique_ptr<OGRCoordinateTransformation> transform;
    if (geojson) {
        wgs84.importFromEPSG(4326);
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        transform.reset(OGRCreateCoordinateTransformation(&source, &wgs84));
        if (!transform) {
            error = "no transformation from " + options.crs + " to longitude and latitude: " + capture.last;
            return false;
        }
    }

    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(geojson ? "GeoJSON" : "GPKG");
    if (driver == nullptr) {
        error = std::string("GDAL has no ") + (geojson ? "GeoJSON" : "GPKG") + " driver";
        return false;
    }
    // A GeoPackage is a database that GDAL would add to, and the GeoJSON driver does not overwrite: a
    // regular file there (the output's temporary file) is made anew. A device or pipe is left alone.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        VSIUnlink(path.c_str());
    // SQLite's rollback journal in memory: a file beside the output would outlive a stopped run, and
    // the temporary file it protects is thrown away whole when the run does not end well.
    const CPLConfigOptionSetter journal("OGR_SQLITE_JOURNAL", "MEMORY", false);
    std::unique_ptr<GDALDataset, DatasetCloser> dataset(
        driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset) {
        error = "cannot create: " + capture.last;
        return false;
    }

    // Without --crs the coordinates are local: the GeoPackage's row for an undefined Cartesian system
    // (srs_id -1), which GDAL takes for a local system of that name. Without a system GDAL would
    // give the undefined geographic one (srs_id 0), and GIS programs would read metres as degrees.
    OGRSpatialReference local;
    local.SetLocalCS("Undefined Cartesian SRS");
    local.SetLinearUnits(SRS_UL_METER, 1.0);
    OGRSpatialReference* const layerSrs = geojson ? &wgs84 : (hasCrs ? &source : &local);

    // A layer declares Z when one of its points has it. GDAL then declares Z mandatory (z = 1 in the
    // GeoPackage's table of geometry columns) and has no option for optional Z (z = 2), which a layer
    // of points with and without Z needs: that is set in the table once the points are written.
    struct LayerZ {
        bool some = false, all = true;
        std::size_t count = 0;
    };
    LayerZ stationZ, pointZ;
    for (const SurveyPoint& point : survey.points) {
        LayerZ& z = point.station && !geojson ? stationZ : pointZ;
        z.some = z.some || point.z.has_value();
        z.all = z.all && point.z.has_value();
        ++z.count;
    }

    auto makeLayer = [&](const char* name, const LayerZ& z) -> OGRLayer* {
        char** layerOptions = nullptr;
        if (geojson) {
            layerOptions = CSLSetNameValue(layerOptions, "RFC7946", "YES");
            // The numbers come rounded (below) and are written with two decimals more: GDAL trims a
            // text whose last digits look like noise (zeros or nines before the last one), which
            // wrote 0.00000005 as 0; with two zeros at the end, all that it can take is zeros.
            layerOptions = CSLSetNameValue(layerOptions, "COORDINATE_PRECISION", "11");
            layerOptions = CSLSetNameValue(layerOptions, "WRITE_NAME", "NO");
        } else {
            // SQLite's R*Tree built row by row would take most of the write: the index is packed
            // once the points are in (WriteSpatialIndex).
            layerOptions = CSLSetNameValue(layerOptions, "SPATIAL_INDEX", "NO");
        }
        OGRLayer* layer = dataset->CreateLayer(name, layerSrs, z.some ? wkbPoint25D : wkbPoint, layerOptions);
        CSLDestroy(layerOptions);
        if (layer == nullptr)
            return nullptr;
        OGRFieldDefn nameField("name", OFTString);
        OGRFieldDefn codeField("code", OFTString);
        OGRFieldDefn stationField("station", OFTInteger);
        stationField.SetSubType(OFSTBoolean);
        // Where the coordinates come from: "recorded" by the instrument, or "computed" from a polar
        // observation; and the recording and line of the point.
        OGRFieldDefn sourceField("source", OFTString);
        OGRFieldDefn fileField("file", OFTString);
        OGRFieldDefn lineField("line", OFTInteger64);
        if (layer->CreateField(&nameField) != OGRERR_NONE || layer->CreateField(&codeField) != OGRERR_NONE ||
            (geojson && layer->CreateField(&stationField) != OGRERR_NONE) ||
            layer->CreateField(&sourceField) != OGRERR_NONE ||
            layer->CreateField(&fileField) != OGRERR_NONE || layer->CreateField(&lineField) != OGRERR_NONE)
            return nullptr;
        return layer;
    };

    OGRLayer* pointLayer = makeLayer("points", pointZ);
    OGRLayer* stationLayer = geojson ? pointLayer : makeLayer("stations", stationZ);
    if (pointLayer == nullptr || stationLayer == nullptr) {
        error = "cannot create a layer: " + capture.last;
        return false;
    }
    if (!geojson && (dataset->StartTransaction() != OGRERR_NONE)) {
        error = "cannot start a transaction: " + capture.last;
        return false;
    }
    // A GeoPackage's spatial index is packed once the points are in, in about half of their time:
    // the last third of its bar.
    constexpr float kFeatureShare = 2.0f / 3;
    std::function<void(float)> featureProgress;
    if (options.progress)
        featureProgress = geojson ? options.progress : std::function<void(float)>([&options](float percent) {
            options.progress(percent * kFeatureShare);
        });
    // Of the size they will have: grown as they go, they took twice that while the points were written.
    std::vector<RTreeEntry> stationEntries, pointEntries;
    if (!geojson) {
        stationEntries.reserve(stationZ.count);
        pointEntries.reserve(pointZ.count);
    }
    CProgressSteps progress(featureProgress, survey.points.size());
    // One feature for each layer, used again for each point: its fields found once, its point changed
    // in place, where a new feature with fields set by name took a third of a GeoPackage's write.
    struct LayerWriter {
        OGRLayer* layer = nullptr;
        std::unique_ptr<OGRFeature> feature;
        int name = -1, code = -1, station = -1, source = -1, file = -1, line = -1;
        explicit LayerWriter(OGRLayer* forLayer)
            : layer(forLayer), feature(std::make_unique<OGRFeature>(forLayer->GetLayerDefn())) {
            const OGRFeatureDefn& definition = *forLayer->GetLayerDefn();
            name = definition.GetFieldIndex("name");
            code = definition.GetFieldIndex("code");
            station = definition.GetFieldIndex("station");
            source = definition.GetFieldIndex("source");
            file = definition.GetFieldIndex("file");
            line = definition.GetFieldIndex("line");
        }
        OGRPoint& Point() {
            OGRGeometry* geometry = feature->GetGeometryRef();
            if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPoint) {
                feature->SetGeometryDirectly(new OGRPoint);
                geometry = feature->GetGeometryRef();
            }
            return *geometry->toPoint();
        }
    };
    LayerWriter pointWriter(pointLayer);
    std::unique_ptr<LayerWriter> stationWriter;
    if (stationLayer != pointLayer)
        stationWriter = std::make_unique<LayerWriter>(stationLayer);
    std::string name, code;
    // The plan positions are transformed a batch at a time: PROJ's set-up for each call costs more
    // than a point's transformation.
    constexpr std::size_t kBatch = 4096;
    std::vector<double> eastings, northings, heights;
    std::vector<int> transformed;
    for (std::size_t start = 0; start < survey.points.size(); start += kBatch) {
        const std::size_t count = std::min(kBatch, survey.points.size() - start);
        eastings.resize(count);
        northings.resize(count);
        heights.resize(count);
        transformed.assign(count, TRUE);
        for (std::size_t i = 0; i < count; ++i) {
            const SurveyPoint& point = survey.points[start + i];
            eastings[i] = point.y;
            northings[i] = point.x;
            heights[i] = point.z.value_or(0.0);
        }
        if (transform)
            transform->Transform(static_cast<int>(count), eastings.data(), northings.data(), heights.data(),
                                 transformed.data());
        for (std::size_t i = 0; i < count; ++i) {
            const SurveyPoint& point = survey.points[start + i];
            progress.Step(start + i);
            const SurveyRecord& record = *point.record;
            LayerWriter& writer = point.station && stationWriter ? *stationWriter : pointWriter;
            OGRFeature& feature = *writer.feature;
            feature.SetFID(OGRNullFID);
            name.assign(record.Name());
            code.assign(record.Code());
            feature.SetField(writer.name, name.c_str());
            if (!code.empty())
                feature.SetField(writer.code, code.c_str());
            else
                feature.UnsetField(writer.code);
            if (geojson)
                feature.SetField(writer.station, point.station ? 1 : 0);
            feature.SetField(writer.source, point.computed ? "computed" : "recorded");
            if (record.file < survey.files.size())
                feature.SetField(writer.file, survey.files[record.file].c_str());
            else
                feature.UnsetField(writer.file);
            if (record.line != 0)
                feature.SetField(writer.line, static_cast<GIntBig>(record.line));
            else
                feature.UnsetField(writer.line);
            double east = eastings[i];
            double north = northings[i];
            if (!transformed[i]) {
                error = "point " + name + " cannot be transformed from " + options.crs + ": " + capture.last;
                return false;
            }
            // Heights stay as recorded: only the plan position is transformed. Longitude and latitude to
            // nine decimals (0.1 mm), the height as the other exports write it.
            if (geojson) {
                east = Rounded(east, 9);
                north = Rounded(north, 9);
            }
            OGRPoint& geometry = writer.Point();
            geometry.setX(east);
            geometry.setY(north);
            if (point.z)
                geometry.setZ(geojson ? Rounded(*point.z, kNumberDecimals) : *point.z);
            else
                geometry.set3D(FALSE);
            if (writer.layer->CreateFeature(&feature) != OGRERR_NONE) {
                error = "cannot write point " + name + ": " + capture.last;
                return false;
            }
            // A point whose position is not a number has no place in the index, as GDAL's own
            // triggers would give it none.
            if (!geojson && !std::isnan(east) && !std::isnan(north))
                (point.station ? stationEntries : pointEntries)
                    .push_back(PointEntry(feature.GetFID(), east, north));
        }
    }
    if (featureProgress)
        featureProgress(100);
    if (!geojson) {
        // Each layer's part of the rest of the bar as its part of the points.
        const float stationShare = survey.points.empty() ? 0
                                                         : static_cast<float>(stationEntries.size()) /
                                                               static_cast<float>(survey.points.size());
        const auto indexProgress = [&options](float from, float share) {
            return std::function<void(float)>([&options, from, share](float done) {
                if (options.progress)
                    options.progress(100 * (kFeatureShare + (1 - kFeatureShare) * (from + share * done)));
            });
        };
        if (!WriteSpatialIndex(*dataset, *stationLayer, std::move(stationEntries),
                               indexProgress(0, stationShare), capture, error) ||
            !WriteSpatialIndex(*dataset, *pointLayer, std::move(pointEntries),
                               indexProgress(stationShare, 1 - stationShare), capture, error))
            return false;
        if (options.progress)
            options.progress(100);
    }
    if (!geojson && dataset->CommitTransaction() != OGRERR_NONE) {
        error = "cannot write: " + capture.last;
        return false;
    }
    if (!geojson) {
        for (const auto& [layer, z] : {std::pair{pointLayer, pointZ}, std::pair{stationLayer, stationZ}}) {
            if (!z.some || z.all)
                continue;
            const std::string sql =
                std::string("UPDATE gpkg_geometry_columns SET z = 2 WHERE table_name = '") +
                layer->GetName() + "'";
            capture.last.clear();
            OGRLayer* result = dataset->ExecuteSQL(sql.c_str(), nullptr, nullptr);
            if (result != nullptr)
                dataset->ReleaseResultSet(result);
            if (!capture.last.empty()) {
                error = "cannot write: " + capture.last;
                return false;
            }
        }
    }
    capture.last.clear();
    dataset.reset(); // closing writes what is left
    if (!capture.last.empty()) {
        error = "cannot write: " + capture.last;
        return false;
    }
    return true;
}

namespace {

// "/vsielta-stream/": a file that GDAL writes into the stream of the run, as it goes, so that a large
// GeoJSON needs no copy in memory and the stream sees every failed write. One file at a time.
constexpr const char* kStreamPrefix = "/vsielta-stream/";
std::ostream* streamOut = nullptr;
struct StreamFile {
    vsi_l_offset written = 0;
};

void* StreamOpen(void*, const char*, const char* access) {
    if (streamOut == nullptr || access == nullptr || access[0] != 'w')
        return nullptr;
    return new StreamFile;
}
vsi_l_offset StreamTell(void* file) { return static_cast<StreamFile*>(file)->written; }
int StreamSeek(void* file, vsi_l_offset offset, int whence) {
    // Only to where it is, the end: the stream goes forward.
    const vsi_l_offset at = static_cast<StreamFile*>(file)->written;
    return (whence == SEEK_SET ? offset == at : offset == 0) ? 0 : -1;
}
std::size_t StreamWrite(void* file, const void* buffer, std::size_t size, std::size_t count) {
    if (size == 0 || count == 0)
        return 0;
    streamOut->write(static_cast<const char*>(buffer), static_cast<std::streamsize>(size * count));
    if (!*streamOut)
        return 0;
    static_cast<StreamFile*>(file)->written += size * count;
    return count;
}
int StreamFlush(void*) { return streamOut->flush() ? 0 : -1; }
int StreamClose(void* file) {
    delete static_cast<StreamFile*>(file);
    return 0;
}

bool InstallStreamHandler() {
    static const bool installed = [] {
        VSIFilesystemPluginCallbacksStruct* callbacks = VSIAllocFilesystemPluginCallbacksStruct();
        callbacks->open = StreamOpen;
        callbacks->tell = StreamTell;
        callbacks->seek = StreamSeek;
        callbacks->write = StreamWrite;
        callbacks->flush = StreamFlush;
        callbacks->close = StreamClose;
        const bool done = VSIInstallPluginHandler(kStreamPrefix, callbacks) == 0;
        VSIFreeFilesystemPluginCallbacksStruct(callbacks);
        return done;
    }();
    return installed;
}

} // namespace

bool WriteOgrTo(std::ostream& out, OgrFormat format, const Survey& survey, const ExportOptions& options,
                std::string& error) {
    if (!InstallStreamHandler()) {
        error = "GDAL cannot write to the output's stream";
        return false;
    }
    streamOut = &out;
    const bool written = WriteOgr(std::string(kStreamPrefix) + "out", format, survey, options, error);
    streamOut = nullptr;
    if (!written)
        return false;
    if (!out.flush()) {
        error = "cannot write";
        return false;
    }
    return true;
}

} // namespace cli::exporting
