#include "Export.h"

#include "Crs.h"
#include "Dxf.h"
#include "LandXml.h"
#include "Library.h"
#include "Points.h"

namespace cli::exporting {

std::optional<ExportFormat> ExportFormatOf(const std::string& name) {
    if (name == "points")
        return ExportFormat::Points;
    if (name == "dxf")
        return ExportFormat::Dxf;
    if (name == "landxml")
        return ExportFormat::LandXml;
    if (name == "gpkg")
        return ExportFormat::GeoPackage;
    if (name == "geojson")
        return ExportFormat::GeoJson;
    return std::nullopt;
}

std::optional<char> DelimiterOf(const std::string& text) {
    if (text == "tab" || text == "\\t" || text == "\t")
        return '\t';
    if (text == "space" || text == " ")
        return ' ';
    // Characters that number texts or quoted cells hold would make the rows ambiguous.
    if (text.size() == 1 && std::string(",;|:").find(text[0]) != std::string::npos)
        return text[0];
    return std::nullopt;
}

std::string CheckExportOptions(ExportFormat format, const ExportOptions& options, bool hasOutputPath) {
    if (format == ExportFormat::Points) {
        if (std::string problem = CheckColumns(options.columns); !problem.empty())
            return "--columns " + options.columns + ": " + problem;
    }
    // Which formats an option applies to is the command line's check.
    if (!options.crs.empty()) {
        if (std::string problem = CheckCrsForm(options.crs); !problem.empty())
            return "--crs: " + problem;
    }
    if (format == ExportFormat::GeoJson && options.crs.empty())
        return "--format geojson: GeoJSON holds longitude and latitude; say with --crs EPSG:NNNN which "
               "coordinate system the recording's X and Y are in";
    if (format == ExportFormat::GeoPackage && !hasOutputPath)
        return "--format gpkg needs -o FILE: a GeoPackage is not written to stdout";
    return {};
}

bool NeedsExportLibrary(ExportFormat format) {
    return format == ExportFormat::GeoPackage || format == ExportFormat::GeoJson;
}

bool WritesSetups(ExportFormat format) { return format == ExportFormat::LandXml; }

bool WriteExport(ExportFormat format, const Survey& survey, const ExportOptions& options, std::ostream& out,
                 const std::string& outputPath, const ExportLibrary* library, std::string& error) {
    if (NeedsExportLibrary(format) && library == nullptr) {
        error = "the library of the GIS exports is not loaded";
        return false;
    }
    switch (format) {
    case ExportFormat::Points:
        WritePoints(out, survey, options);
        return true;
    case ExportFormat::Dxf:
        WriteDxf(out, survey, options);
        return true;
    case ExportFormat::LandXml:
        WriteLandXml(out, survey, options);
        return true;
    case ExportFormat::GeoPackage:
        return library->writeOgr(outputPath, OgrFormat::GeoPackage, survey, options, error);
    case ExportFormat::GeoJson:
        return library->writeGeoJson(out, survey, options, error);
    }
    return false;
}

} // namespace cli::exporting
