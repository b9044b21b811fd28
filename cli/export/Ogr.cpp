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

namespace {

// A layer declares Z when one of its points has it. GDAL then declares Z mandatory (z = 1 in the
// GeoPackage's table of geometry columns) and has no option for optional Z (z = 2), which a layer
// of points with and without Z needs: that is set in the table once the points are written.
struct LayerZ {
    bool some = false, all = true;
    std::size_t count = 0;
};

OGRLayer* MakeLayer(GDALDataset& dataset, const char* name, OGRSpatialReference* srs, const LayerZ& z) {
    // SQLite's R*Tree built row by row would take most of the write: the index is packed once the
    // points are in (WriteSpatialIndex).
    char** layerOptions = CSLSetNameValue(nullptr, "SPATIAL_INDEX", "NO");
    OGRLayer* layer = dataset.CreateLayer(name, srs, z.some ? wkbPoint25D : wkbPoint, layerOptions);
    CSLDestroy(layerOptions);
    if (layer == nullptr)
        return nullptr;
    OGRFieldDefn nameField("name", OFTString);
    OGRFieldDefn codeField("code", OFTString);
    // Where the coordinates come from: "recorded" by the instrument, or "computed" from a polar
    // observation; and the recording and line of the point.
    OGRFieldDefn sourceField("source", OFTString);
    OGRFieldDefn fileField("file", OFTString);
    OGRFieldDefn lineField("line", OFTInteger64);
    for (OGRFieldDefn* field : {&nameField, &codeField, &sourceField, &fileField, &lineField})
        if (layer->CreateField(field) != OGRERR_NONE)
            return nullptr;
    return layer;
}

// One feature for a layer, used again for each point: its fields found once, its point changed in
// place, where a new feature with fields set by name took a third of a GeoPackage's write.
struct LayerWriter {
    OGRLayer* layer = nullptr;
    std::unique_ptr<OGRFeature> feature;
    int name = -1, code = -1, source = -1, file = -1, line = -1;
    // The index entries of its points, of the size they will have: grown as they go, they took twice
    // that while the points were written.
    std::vector<RTreeEntry> entries;

    LayerWriter(OGRLayer* forLayer, std::size_t points)
        : layer(forLayer), feature(std::make_unique<OGRFeature>(forLayer->GetLayerDefn())) {
        const OGRFeatureDefn& definition = *forLayer->GetLayerDefn();
        name = definition.GetFieldIndex("name");
        code = definition.GetFieldIndex("code");
        source = definition.GetFieldIndex("source");
        file = definition.GetFieldIndex("file");
        line = definition.GetFieldIndex("line");
        entries.reserve(points);
    }
    OGRPoint& Point() {
        OGRGeometry* geometry = feature->GetGeometryRef();
        if (geometry == nullptr || wkbFlatten(geometry->getGeometryType()) != wkbPoint) {
            feature->SetGeometryDirectly(new OGRPoint);
            geometry = feature->GetGeometryRef();
        }
        return *geometry->toPoint();
    }
    // Writes one point; false with the reason in error.
    bool Write(const Survey& survey, const SurveyPoint& point, std::string& nameText, std::string& codeText,
               ErrorCapture& capture, std::string& error) {
        const SurveyRecord& record = *point.record;
        feature->SetFID(OGRNullFID);
        nameText.assign(record.Name());
        codeText.assign(record.Code());
        feature->SetField(name, nameText.c_str());
        if (!codeText.empty())
            feature->SetField(code, codeText.c_str());
        else
            feature->UnsetField(code);
        feature->SetField(source, point.computed ? "computed" : "recorded");
        if (record.file < survey.files.size())
            feature->SetField(file, survey.files[record.file].c_str());
        else
            feature->UnsetField(file);
        if (record.line != 0)
            feature->SetField(line, static_cast<GIntBig>(record.line));
        else
            feature->UnsetField(line);
        OGRPoint& geometry = Point();
        geometry.setX(point.y);
        geometry.setY(point.x);
        if (point.z)
            geometry.setZ(*point.z);
        else
            geometry.set3D(FALSE);
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE) {
            error = "cannot write point " + nameText + ": " + capture.last;
            return false;
        }
        // A point whose position is not a number has no place in the index, as GDAL's own triggers
        // would give it none.
        if (!std::isnan(point.x) && !std::isnan(point.y))
            entries.push_back(PointEntry(feature->GetFID(), point.y, point.x));
        return true;
    }
};

// A new GeoPackage at path; null with the reason in error.
std::unique_ptr<GDALDataset, DatasetCloser> CreateGeoPackage(const std::string& path, ErrorCapture& capture,
                                                             std::string& error) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    if (driver == nullptr) {
        error = "GDAL has no GPKG driver";
        return nullptr;
    }
    // A GeoPackage is a database that GDAL would add to: a regular file there (the output's temporary
    // file) is made anew. A device or pipe is left alone.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        VSIUnlink(path.c_str());
    std::unique_ptr<GDALDataset, DatasetCloser> dataset(
        driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset)
        error = "cannot create: " + capture.last;
    return dataset;
}

// A GeoPackage's spatial index is packed once the points are in, in about half of their time: the
// last third of its bar.
constexpr float kFeatureShare = 2.0f / 3;

// The points into their layers, each layer's index packed after them.
bool WritePoints(GDALDataset& dataset, const Survey& survey, LayerWriter& stations, LayerWriter& points,
                 const ExportOptions& options, ErrorCapture& capture, std::string& error) {
    std::function<void(float)> featureProgress;
    if (options.progress)
        featureProgress = [&options](float percent) { options.progress(percent * kFeatureShare); };
    CProgressSteps progress(featureProgress, survey.points.size());
    std::string name, code;
    for (std::size_t i = 0; i < survey.points.size(); ++i) {
        progress.Step(i);
        const SurveyPoint& point = survey.points[i];
        if (!(point.station ? stations : points).Write(survey, point, name, code, capture, error))
            return false;
    }
    if (featureProgress)
        featureProgress(100);

    // Each layer's part of the rest of the bar as its part of the points.
    const float stationShare = survey.points.empty() ? 0
                                                     : static_cast<float>(stations.entries.size()) /
                                                           static_cast<float>(survey.points.size());
    const auto indexProgress = [&options](float from, float share) {
        return std::function<void(float)>([&options, from, share](float done) {
            if (options.progress)
                options.progress(100 * (kFeatureShare + (1 - kFeatureShare) * (from + share * done)));
        });
    };
    if (!WriteSpatialIndex(dataset, *stations.layer, std::move(stations.entries),
                           indexProgress(0, stationShare), capture, error) ||
        !WriteSpatialIndex(dataset, *points.layer, std::move(points.entries),
                           indexProgress(stationShare, 1 - stationShare), capture, error))
        return false;
    if (options.progress)
        options.progress(100);
    return true;
}

// Optional Z (z = 2) for a layer of points with and without it; false with the reason in error.
bool MarkOptionalZ(GDALDataset& dataset, OGRLayer& layer, ErrorCapture& capture, std::string& error) {
    return RunSql(dataset,
                  "UPDATE gpkg_geometry_columns SET z = 2 WHERE table_name = " + SqlText(layer.GetName()),
                  capture, error);
}

} // namespace

bool WriteOgr(const std::string& path, OgrFormat format, const Survey& survey, const ExportOptions& options,
              std::string& error) {
    GDALAllRegister();
    ErrorCapture capture;
    if (format != OgrFormat::GeoPackage) {
        error = "no such format";
        return false;
    }

    OGRSpatialReference source;
    const bool hasCrs = !options.crs.empty();
    if (hasCrs && !MakeSrs(options.crs, source)) {
        error = CheckCrs(options.crs);
        return false;
    }
    // SQLite's rollback journal in memory: a file beside the output would outlive a stopped run, and
    // the temporary file it protects is thrown away whole when the run does not end well.
    const CPLConfigOptionSetter journal("OGR_SQLITE_JOURNAL", "MEMORY", false);
    std::unique_ptr<GDALDataset, DatasetCloser> dataset = CreateGeoPackage(path, capture, error);
    if (!dataset)
        return false;

    // Without --crs the coordinates are local: the GeoPackage's row for an undefined Cartesian system
    // (srs_id -1), which GDAL takes for a local system of that name. Without a system GDAL would
    // give the undefined geographic one (srs_id 0), and GIS programs would read metres as degrees.
    OGRSpatialReference local;
    local.SetLocalCS("Undefined Cartesian SRS");
    local.SetLinearUnits(SRS_UL_METER, 1.0);
    OGRSpatialReference* const layerSrs = hasCrs ? &source : &local;

    LayerZ stationZ, pointZ;
    for (const SurveyPoint& point : survey.points) {
        LayerZ& z = point.station ? stationZ : pointZ;
        z.some = z.some || point.z.has_value();
        z.all = z.all && point.z.has_value();
        ++z.count;
    }
    OGRLayer* pointLayer = MakeLayer(*dataset, "points", layerSrs, pointZ);
    OGRLayer* stationLayer = pointLayer ? MakeLayer(*dataset, "stations", layerSrs, stationZ) : nullptr;
    if (pointLayer == nullptr || stationLayer == nullptr) {
        error = "cannot create a layer: " + capture.last;
        return false;
    }
    if (dataset->StartTransaction() != OGRERR_NONE) {
        error = "cannot start a transaction: " + capture.last;
        return false;
    }
    LayerWriter points(pointLayer, pointZ.count);
    LayerWriter stations(stationLayer, stationZ.count);
    if (!WritePoints(*dataset, survey, stations, points, options, capture, error))
        return false;
    if (dataset->CommitTransaction() != OGRERR_NONE) {
        error = "cannot write: " + capture.last;
        return false;
    }
    for (const auto& [layer, z] : {std::pair{pointLayer, pointZ}, std::pair{stationLayer, stationZ}})
        if (z.some && !z.all && !MarkOptionalZ(*dataset, *layer, capture, error))
            return false;
    capture.last.clear();
    dataset.reset(); // closing writes what is left
    if (!capture.last.empty()) {
        error = "cannot write: " + capture.last;
        return false;
    }
    return true;
}

} // namespace cli::exporting
