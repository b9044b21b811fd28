#include "Ogr.h"

#include "Crs.h"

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

    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    if (driver == nullptr) {
        error = "GDAL has no GPKG driver";
        return false;
    }
    // A GeoPackage is a database that GDAL would add to: a regular file there (the output's temporary
    // file) is made anew. A device or pipe is left alone.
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
    OGRSpatialReference* const layerSrs = hasCrs ? &source : &local;

    // A layer declares Z when one of its points has it. GDAL then declares Z mandatory (z = 1 in the
    // GeoPackage's table of geometry columns) and has no option for optional Z (z = 2), which a layer
    // of points with and without Z needs: that is set in the table once the points are written.
    struct LayerZ {
        bool some = false, all = true;
    };
    LayerZ stationZ, pointZ;
    for (const SurveyPoint& point : survey.points) {
        LayerZ& z = point.station ? stationZ : pointZ;
        z.some = z.some || point.z.has_value();
        z.all = z.all && point.z.has_value();
    }

    auto makeLayer = [&](const char* name, const LayerZ& z) -> OGRLayer* {
        OGRLayer* layer = dataset->CreateLayer(name, layerSrs, z.some ? wkbPoint25D : wkbPoint, nullptr);
        if (layer == nullptr)
            return nullptr;
        OGRFieldDefn nameField("name", OFTString);
        OGRFieldDefn codeField("code", OFTString);
        // Where the coordinates come from: "recorded" by the instrument, or "computed" from a polar
        // observation; and the recording and line of the point.
        OGRFieldDefn sourceField("source", OFTString);
        OGRFieldDefn fileField("file", OFTString);
        OGRFieldDefn lineField("line", OFTInteger64);
        if (layer->CreateField(&nameField) != OGRERR_NONE || layer->CreateField(&codeField) != OGRERR_NONE ||
            layer->CreateField(&sourceField) != OGRERR_NONE ||
            layer->CreateField(&fileField) != OGRERR_NONE || layer->CreateField(&lineField) != OGRERR_NONE)
            return nullptr;
        return layer;
    };

    OGRLayer* pointLayer = makeLayer("points", pointZ);
    OGRLayer* stationLayer = makeLayer("stations", stationZ);
    if (pointLayer == nullptr || stationLayer == nullptr) {
        error = "cannot create a layer: " + capture.last;
        return false;
    }
    if (dataset->StartTransaction() != OGRERR_NONE) {
        error = "cannot start a transaction: " + capture.last;
        return false;
    }
    // A GeoPackage's spatial index is built as the transaction ends, in about three times the
    // features' time: they count for a quarter of its bar.
    std::function<void(float)> featureProgress;
    if (options.progress)
        featureProgress = [&options](float percent) { options.progress(percent / 4); };
    CProgressSteps progress(featureProgress, survey.points.size());
    std::string name, code;
    for (std::size_t i = 0; i < survey.points.size(); ++i) {
        const SurveyPoint& point = survey.points[i];
        progress.Step(i);
        const SurveyRecord& record = *point.record;
        OGRLayer* layer = point.station ? stationLayer : pointLayer;
        OGRFeature feature(layer->GetLayerDefn());
        name.assign(record.Name());
        code.assign(record.Code());
        feature.SetField("name", name.c_str());
        if (!code.empty())
            feature.SetField("code", code.c_str());
        feature.SetField("source", point.computed ? "computed" : "recorded");
        if (record.file < survey.files.size())
            feature.SetField("file", survey.files[record.file].c_str());
        if (record.line != 0)
            feature.SetField("line", static_cast<GIntBig>(record.line));
        OGRPoint geometry = point.z ? OGRPoint(point.y, point.x, *point.z) : OGRPoint(point.y, point.x);
        feature.SetGeometry(&geometry);
        if (layer->CreateFeature(&feature) != OGRERR_NONE) {
            error = "cannot write point " + name + ": " + capture.last;
            return false;
        }
    }
    if (featureProgress)
        featureProgress(100);
    if (dataset->CommitTransaction() != OGRERR_NONE) {
        error = "cannot write: " + capture.last;
        return false;
    }
    for (const auto& [layer, z] : {std::pair{pointLayer, pointZ}, std::pair{stationLayer, stationZ}}) {
        if (!z.some || z.all)
            continue;
        const std::string sql = std::string("UPDATE gpkg_geometry_columns SET z = 2 WHERE table_name = '") +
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
    capture.last.clear();
    dataset.reset(); // closing writes what is left
    if (!capture.last.empty()) {
        error = "cannot write: " + capture.last;
        return false;
    }
    return true;
}

} // namespace cli::exporting
