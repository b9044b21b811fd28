#include "Ogr.h"

#include "Crs.h"
#include "GpkgGeometry.h"
#include "GpkgIndex.h"
#include "Sqlite.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// GDAL's own connection to the GeoPackage's database: the rows and the index go through it, inside
// GDAL's transaction, where GDAL's calls would first scan each statement's text or build a feature.
sqlite3* Database(GDALDataset& dataset) {
    return static_cast<sqlite3*>(dataset.GetInternalHandle("SQLITE_HANDLE"));
}

bool RunSql(sqlite3* database, const std::string& sql, std::string& error) {
    std::string why;
    if (RunSqlite(database, sql, why))
        return true;
    error = "cannot write: " + why;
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

// The GeoPackage's R*Tree index of a layer's points (the extension "gpkg_rtree_index"), as GDAL makes
// it, with its tree packed from the points' entries rather than built row by row. The layer was made
// without one. SQLite's table of the index, whose node size the packing needs, is made first
// (CreateSpatialIndex); the packed tree is stored in it once the points are in (FinishSpatialIndex).
struct SpatialIndex {
    std::string table, column, fid; // the layer's, of its geometry, of its ids
    std::size_t nodeSize = 0;
};

std::string IndexName(const SpatialIndex& index) { return "rtree_" + index.table + "_" + index.column; }

// SQLite's table of the index of layer; false with the reason in error.
bool CreateSpatialIndex(sqlite3* database, OGRLayer& layer, SpatialIndex& index, std::string& error) {
    index.table = layer.GetName();
    index.column = layer.GetGeometryColumn();
    index.fid = layer.GetFIDColumn();
    const std::string rtree = IndexName(index);
    if (!RunSql(database,
                "CREATE VIRTUAL TABLE " + SqlName(rtree) + " USING rtree(id, minx, maxx, miny, maxy)", error))
        return false;
    // The node size SQLite chose for the table: its empty root is one node.
    std::int64_t nodeSize = 0;
    std::string why;
    CSqliteStatement rootSize(database,
                              "SELECT length(data) FROM " + SqlName(rtree + "_node") + " WHERE nodeno = 1");
    if (!rootSize.QueryInt(nodeSize, why) || nodeSize < static_cast<std::int64_t>(kMinNodeSize)) {
        error = "cannot write the spatial index: " +
                (why.empty() ? "SQLite made nodes of " + std::to_string(nodeSize) + " bytes" : why);
        return false;
    }
    index.nodeSize = static_cast<std::size_t>(nodeSize);
    return true;
}

// Rows between the progress bar's steps.
constexpr std::size_t kRowsPerStep = 1 << 14;

// Inserts count rows (head: "INSERT INTO t"), row binding the values of row i; done, if set, is told
// the share of the rows written now and then.
bool InsertRows(sqlite3* database, const std::string& head, int columns, std::size_t count,
                const std::function<void(CSqliteRows&, std::size_t)>& row, std::string& error,
                const std::function<void(float)>& done = {}) {
    CSqliteRows rows(database, head, columns, count);
    std::string why;
    for (std::size_t i = 0; i < count; ++i) {
        row(rows, i);
        if (!rows.NextRow(why)) {
            error = "cannot write the spatial index: " + why;
            return false;
        }
        if (done && ((i + 1) % kRowsPerStep == 0 || i + 1 == count))
            done(static_cast<float>(i + 1) / static_cast<float>(count));
    }
    return true;
}

// Stores the packed tree in the index's tables and adds the triggers that keep it up to date and the
// extension's row; progress, if set, is told the share done (0 to 1) now and then.
bool FinishSpatialIndex(sqlite3* database, const SpatialIndex& index, PackedRTree tree,
                        const std::function<void(float)>& progress, std::string& error) {
    // Of the time: the nodes half, the rows' leaves the rest.
    const auto told = [&progress](float from, float share) {
        return std::function<void(float)>([&progress, from, share](float done) {
            if (progress)
                progress(from + share * done);
        });
    };
    const std::string rtree = IndexName(index);
    // OR REPLACE for the root, which SQLite made empty.
    if (!InsertRows(
            database, "INSERT OR REPLACE INTO " + SqlName(rtree + "_node"), 2, tree.nodes.size(),
            [&tree](CSqliteRows& rows, std::size_t i) {
                const RTreeNode& node = tree.nodes[i];
                rows.BindInt(1, node.number);
                rows.BindBlob(2, node.data.data(), node.data.size());
            },
            error, told(0, 0.5f)) ||
        !InsertRows(
            database, "INSERT INTO " + SqlName(rtree + "_parent"), 2, tree.nodes.size() - 1,
            [&tree](CSqliteRows& rows, std::size_t i) {
                const RTreeNode& node = tree.nodes[i + 1];
                rows.BindInt(1, node.number);
                rows.BindInt(2, node.parent);
            },
            error))
        return false;
    // Which leaf holds each row, in the order of the ids, so that the table's B-tree grows at its end.
    std::vector<std::pair<std::int64_t, std::int64_t>>& leafOf = tree.leafOf;
    std::sort(leafOf.begin(), leafOf.end());
    if (!InsertRows(
            database, "INSERT INTO " + SqlName(rtree + "_rowid"), 2, leafOf.size(),
            [&leafOf](CSqliteRows& rows, std::size_t i) {
                rows.BindInt(1, leafOf[i].first);
                rows.BindInt(2, leafOf[i].second);
            },
            error, told(0.5f, 0.5f)))
        return false;

    const std::string t = SqlName(index.table), c = SqlName(index.column), r = SqlName(rtree);
    const std::string& table = index.table;
    const std::string& column = index.column;
    // The triggers that keep the index up to date when the table is edited, as the GeoPackage's
    // extension gives them.
    const std::string fid = SqlName(index.fid);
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
        if (!RunSql(database, trigger, error))
            return false;
    return RunSql(
               database,
               "CREATE TABLE IF NOT EXISTS gpkg_extensions (table_name TEXT,column_name TEXT,extension_name "
               "TEXT NOT NULL,definition TEXT NOT NULL,scope TEXT NOT NULL,CONSTRAINT ge_tce UNIQUE "
               "(table_name, column_name, extension_name))",
               error) &&
           RunSql(database,
                  "INSERT INTO gpkg_extensions (table_name,column_name,extension_name,definition,scope) "
                  "VALUES (" +
                      SqlText(table) + ", " + SqlText(column) +
                      ", 'gpkg_rtree_index', 'http://www.geopackage.org/spec120/#extension_rtree', "
                      "'write-only')",
                  error);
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
};

OGRLayer* MakeLayer(GDALDataset& dataset, const char* name, OGRSpatialReference* srs, const LayerZ& z) {
    // SQLite's R*Tree built row by row would take most of the write: the index is packed instead
    // (CreateSpatialIndex, FinishSpatialIndex).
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

// The rows of a layer's points, through prepared statements of many rows: GDAL's feature for each
// took most of a GeoPackage's write. The layer's table is new: its points are given the ids 1, 2, ...
// in their order, those GDAL would give them, which their index entries are made with beforehand. What
// GDAL keeps of a layer as its features go in (their count and extent in the GeoPackage's tables) is
// kept here and written by Finish.
class CLayerRows {
public:
    // The layer's table exists (its creation is not deferred), with the fields of MakeLayer.
    CLayerRows(sqlite3* database, OGRLayer& layer, std::size_t points)
        : database_(database), layer_(layer), table_(layer.GetName()),
          rows_(database,
                "INSERT INTO " + SqlName(table_) + " (" + SqlName(layer.GetFIDColumn()) + ", " +
                    SqlName(layer.GetGeometryColumn()) +
                    ", \"name\", \"code\", \"source\", \"file\", \"line\")",
                7, points),
          blobs_(CSqliteRows::kRowsPerStatement) {}

    OGRLayer& Layer() const { return layer_; }

    // Readies the layer for its rows: the srs_id of its geometry, as GDAL declared it, and its table's
    // triggers (GDAL's count of its features, one UPDATE for each row) set aside until Finish. False
    // with the reason in error.
    bool Start(std::string& error) {
        CSqliteStatement srs(database_, "SELECT srs_id FROM gpkg_geometry_columns WHERE table_name = ?");
        srs.BindText(1, table_.data(), table_.size());
        std::int64_t id = kNoSrs;
        std::string why;
        if (!srs.QueryInt(id, why) || id == kNoSrs) {
            error = "cannot write layer " + table_ + ": " + (why.empty() ? "it has no geometry column" : why);
            return false;
        }
        srsId_ = static_cast<std::int32_t>(id);
        CSqliteStatement triggers(
            database_, "SELECT 'DROP TRIGGER ' || quote(name), sql FROM sqlite_master WHERE type = "
                       "'trigger' AND tbl_name = ?");
        triggers.BindText(1, table_.data(), table_.size());
        std::vector<std::vector<std::string>> rows;
        if (!triggers.QueryTexts(rows, why)) {
            error = "cannot write layer " + table_ + ": " + why;
            return false;
        }
        for (std::vector<std::string>& row : rows) {
            if (!RunSql(database_, row[0], error))
                return false;
            triggers_.push_back(std::move(row[1]));
        }
        return true;
    }

    // Writes one point; false with the reason in error.
    bool Write(const Survey& survey, const SurveyPoint& point, std::string& error) {
        const SurveyRecord& record = *point.record;
        // Texts end at a NUL, as GDAL's own fields do.
        const std::string_view name = UpToNul(record.Name()), code = UpToNul(record.Code());
        std::string& blob = blobs_[rows_.RowInBatch()];
        EncodeGpkgPoint(blob, srsId_, point.y, point.x, point.z);
        rows_.BindInt(1, static_cast<std::int64_t>(++count_));
        rows_.BindBlob(2, blob.data(), blob.size());
        rows_.BindText(3, name.data(), name.size());
        if (!code.empty())
            rows_.BindText(4, code.data(), code.size());
        const std::string_view source = point.computed ? "computed" : "recorded";
        rows_.BindText(5, source.data(), source.size());
        if (record.file < survey.files.size()) {
            const std::string_view file = UpToNul(survey.files[record.file]);
            rows_.BindText(6, file.data(), file.size());
        }
        if (record.line != 0)
            rows_.BindInt(7, static_cast<std::int64_t>(record.line));
        std::string why;
        if (!rows_.NextRow(why)) {
            error = "cannot write point " + std::string(name) + ": " + why;
            return false;
        }
        // An empty point (one whose position is not a number) has no extent.
        if (IsEmptyPoint(point.y, point.x))
            return true;
        if (!extent_) {
            extent_ = Extent{point.y, point.x, point.y, point.x};
        } else {
            extent_->minX = std::min(extent_->minX, point.y);
            extent_->minY = std::min(extent_->minY, point.x);
            extent_->maxX = std::max(extent_->maxX, point.y);
            extent_->maxY = std::max(extent_->maxY, point.x);
        }
        return true;
    }

    // The triggers set aside put back, and the layer's count of features and its extent (none for no
    // points with a position) in the GeoPackage's tables, as GDAL writes them; false with the reason in
    // error.
    bool Finish(std::string& error) {
        for (const std::string& trigger : triggers_)
            if (!RunSql(database_, trigger, error))
                return false;
        // A layer without points keeps the count GDAL gave it (none: it counts the rows when asked).
        if (count_ == 0)
            return true;
        CSqliteStatement count(database_,
                               "UPDATE gpkg_ogr_contents SET feature_count = ? WHERE table_name = ?");
        count.BindInt(1, static_cast<std::int64_t>(count_));
        count.BindText(2, table_.data(), table_.size());
        std::string why;
        if (!count.Run(why)) {
            error = "cannot write: " + why;
            return false;
        }
        if (!extent_)
            return true;
        CSqliteStatement extent(database_,
                                "UPDATE gpkg_contents SET min_x = ?, min_y = ?, max_x = ?, max_y = ? "
                                "WHERE table_name = ?");
        extent.BindDouble(1, extent_->minX);
        extent.BindDouble(2, extent_->minY);
        extent.BindDouble(3, extent_->maxX);
        extent.BindDouble(4, extent_->maxY);
        extent.BindText(5, table_.data(), table_.size());
        if (!extent.Run(why)) {
            error = "cannot write: " + why;
            return false;
        }
        return true;
    }

private:
    struct Extent {
        double minX, minY, maxX, maxY;
    };
    static constexpr std::int64_t kNoSrs = INT64_MIN;

    static std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

    sqlite3* database_;
    OGRLayer& layer_;
    std::string table_;
    CSqliteRows rows_;
    std::vector<std::string> blobs_; // the geometries of a batch's rows, bound until it has run
    std::int32_t srsId_ = 0;
    std::size_t count_ = 0;
    std::optional<Extent> extent_;
    std::vector<std::string> triggers_; // set aside by Start
};

// The index entries of a layer's points (the stations' or the others), with the ids the layer's rows
// take: 1, 2, ... in their order. An empty point has no place in the index, as GDAL's own triggers
// would give it none.
std::vector<RTreeEntry> IndexEntries(const Survey& survey, bool stations, std::size_t points) {
    std::vector<RTreeEntry> entries;
    entries.reserve(points);
    std::int64_t id = 0;
    for (const SurveyPoint& point : survey.points) {
        if (point.station != stations)
            continue;
        ++id;
        if (!IsEmptyPoint(point.y, point.x))
            entries.push_back(PointEntry(id, point.y, point.x));
    }
    return entries;
}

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

// The points' rows take about three quarters of a GeoPackage's write, their index (packed meanwhile)
// the rest.
constexpr float kFeatureShare = 0.75f;

// The points into their layers, and each layer's spatial index, its tree packed on a thread of its own
// while the rows go in. Its statements are done with when it returns: GDAL cannot close a connection
// that has some left.
bool WritePoints(sqlite3* database, const Survey& survey, OGRLayer& stationLayer, OGRLayer& pointLayer,
                 const ExportOptions& options, std::string& error) {
    std::size_t stationCount = 0;
    for (const SurveyPoint& point : survey.points)
        stationCount += point.station ? 1 : 0;
    const std::size_t pointCount = survey.points.size() - stationCount;
    CLayerRows stations(database, stationLayer, stationCount), points(database, pointLayer, pointCount);
    SpatialIndex stationIndex, pointIndex;
    if (!stations.Start(error) || !points.Start(error) ||
        !CreateSpatialIndex(database, stations.Layer(), stationIndex, error) ||
        !CreateSpatialIndex(database, points.Layer(), pointIndex, error))
        return false;
    std::future<std::pair<PackedRTree, PackedRTree>> packed =
        std::async(std::launch::async, [&survey, stationCount, pointCount, &stationIndex, &pointIndex] {
            return std::pair{PackRTree(IndexEntries(survey, true, stationCount), stationIndex.nodeSize),
                             PackRTree(IndexEntries(survey, false, pointCount), pointIndex.nodeSize)};
        });

    std::function<void(float)> featureProgress;
    if (options.progress)
        featureProgress = [&options](float percent) { options.progress(percent * kFeatureShare); };
    CProgressSteps progress(featureProgress, survey.points.size());
    for (std::size_t i = 0; i < survey.points.size(); ++i) {
        progress.Step(i);
        const SurveyPoint& point = survey.points[i];
        if (!(point.station ? stations : points).Write(survey, point, error))
            return false;
    }
    if (featureProgress)
        featureProgress(100);
    if (!stations.Finish(error) || !points.Finish(error))
        return false;

    // Each layer's part of the rest of the bar as its part of the points.
    auto [stationTree, pointTree] = packed.get();
    const std::size_t indexed = stationTree.leafOf.size() + pointTree.leafOf.size();
    const float stationShare =
        indexed == 0 ? 0 : static_cast<float>(stationTree.leafOf.size()) / static_cast<float>(indexed);
    const auto indexProgress = [&options](float from, float share) {
        return std::function<void(float)>([&options, from, share](float done) {
            if (options.progress)
                options.progress(100 * (kFeatureShare + (1 - kFeatureShare) * (from + share * done)));
        });
    };
    if (!FinishSpatialIndex(database, stationIndex, std::move(stationTree), indexProgress(0, stationShare),
                            error) ||
        !FinishSpatialIndex(database, pointIndex, std::move(pointTree),
                            indexProgress(stationShare, 1 - stationShare), error))
        return false;
    if (options.progress)
        options.progress(100);
    return true;
}

// Optional Z (z = 2) for a layer of points with and without it; false with the reason in error.
bool MarkOptionalZ(sqlite3* database, OGRLayer& layer, std::string& error) {
    return RunSql(database,
                  "UPDATE gpkg_geometry_columns SET z = 2 WHERE table_name = " + SqlText(layer.GetName()),
                  error);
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
    }
    OGRLayer* pointLayer = MakeLayer(*dataset, "points", layerSrs, pointZ);
    OGRLayer* stationLayer = pointLayer ? MakeLayer(*dataset, "stations", layerSrs, stationZ) : nullptr;
    if (pointLayer == nullptr || stationLayer == nullptr) {
        error = "cannot create a layer: " + capture.last;
        return false;
    }
    // GDAL makes a layer's table when it is first written to or synced: the rows go in beside GDAL.
    for (OGRLayer* layer : {stationLayer, pointLayer})
        if (layer->SyncToDisk() != OGRERR_NONE) {
            error = "cannot create a layer: " + capture.last;
            return false;
        }
    sqlite3* const database = Database(*dataset);
    if (database == nullptr) {
        error = "GDAL gives no SQLite connection to the GeoPackage";
        return false;
    }
    if (dataset->StartTransaction() != OGRERR_NONE) {
        error = "cannot start a transaction: " + capture.last;
        return false;
    }
    if (!WritePoints(database, survey, *stationLayer, *pointLayer, options, error))
        return false;
    if (dataset->CommitTransaction() != OGRERR_NONE) {
        error = "cannot write: " + capture.last;
        return false;
    }
    for (const auto& [layer, z] : {std::pair{pointLayer, pointZ}, std::pair{stationLayer, stationZ}})
        if (z.some && !z.all && !MarkOptionalZ(database, *layer, error))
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
