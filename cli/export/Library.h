// The GIS exports (GeoPackage through GDAL and OGR, GeoJSON through PROJ) and the plan (cairo, libpng)
// live in a library of their own, elta-import-exports.so, that the program opens only for those
// formats: the other formats start without GDAL, PROJ, cairo and the libraries they pull in.
//
// The library gives one table of functions. Both sides are built from the same tree with the same
// compiler and library, so the table passes C++ types; the version fields say whether a library file
// belongs to this program.
#pragma once

#include "Ogr.h"
#include "cli/plan/Plot.h"

#include <ostream>
#include <string>

namespace cli::exporting {

// Raised whenever the table or a type it passes changes.
constexpr int kExportLibraryInterface = 5;

struct ExportLibrary {
    int interfaceVersion;       // first, so that any library file's can be read: kExportLibraryInterface
    const char* programVersion; // the elta-import version the library was built with
    std::string (*checkCrs)(const std::string& crs);
    bool (*writeOgr)(const std::string& path, OgrFormat format, const Survey& survey,
                     const ExportOptions& options, std::string& error);
    bool (*writeGeoJson)(std::ostream& out, const Survey& survey, const ExportOptions& options,
                         std::string& error);
    bool (*writePlot)(const std::string& path, PlotFormat format, const Survey& survey,
                      const PlotOptions& options, std::string& error);
};

} // namespace cli::exporting

// The library's one exported symbol.
#define ELTA_EXPORT_LIBRARY_ENTRY "EltaImportExports"
extern "C" const cli::exporting::ExportLibrary* EltaImportExports();
