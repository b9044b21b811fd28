// The entry of elta-import-exports.so: the table the program reads its functions from.
#include "Library.h"
#include "ProjLonLat.h"

#ifndef ELTA_VERSION
#error "the build gives ELTA_VERSION"
#endif

// The project builds with hidden symbols: this one is the library's interface.
extern "C" __attribute__((visibility("default"))) const cli::exporting::ExportLibrary* EltaImportExports() {
    using namespace cli::exporting;
    static const ExportLibrary library{kExportLibraryInterface, ELTA_VERSION,   &CheckCrs, &WriteOgr,
                                       &WriteProjGeoJson,       &cli::WritePlot};
    return &library;
}
