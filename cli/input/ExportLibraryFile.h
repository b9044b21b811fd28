// Finds and opens elta-import-exports.so, the library of the GIS exports and the plan, for the runs
// whose format needs it.
#pragma once

#include "cli/export/Library.h"

#include <string>

namespace cli {

// The library beside the program (the build tree), else in the installed plug-in folder relative to
// the program's folder; never in the current folder or a search path. Empty with error filled when
// the program's own path cannot be read.
std::string ExportLibraryPath(std::string& error);

// The library's table, opened on the first call and kept for the rest of the run; null with error
// filled (naming the file) when it cannot be opened or was built for another program.
const exporting::ExportLibrary* LoadExportLibrary(std::string& error);

} // namespace cli
