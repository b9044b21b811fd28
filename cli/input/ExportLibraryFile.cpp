/*
 * Opens a shared library at run time, asks its entry function for a table and hands that table out
 * only when its interface number and program version match this build. The first success stays in
 * a static pointer, so later calls return at once; after a failure the pointer is still null and
 * the next call tries again.
 */
#include "cli/input/ExportLibraryFile.h"
#include "cli/input/Module.h"

#include <cstring>
#include <dlfcn.h>

#ifndef ELTA_VERSION
#error "the build gives ELTA_VERSION"
#endif

namespace cli {

namespace {

constexpr const char* kLibraryFile = "elta-import-exports.so";

} // namespace

// The module's folder: the same rule, never the current folder.
std::string ExportLibraryPath(std::string& error) { return PluginFolderFile(kLibraryFile, error); }

const exporting::ExportLibrary* LoadExportLibrary(std::string& error) {
    static const exporting::ExportLibrary* loaded = nullptr;
    if (loaded != nullptr)
        return loaded;
    const std::string path = ExportLibraryPath(error);
    if (path.empty())
        return nullptr;
    // Never closed: GDAL and PROJ keep state until the process ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message once read, so one result is kept and tested.
        const char* message = ::dlerror();
        error = message != nullptr ? message : path + ": cannot be loaded";
        return nullptr;
    }
    void* entry = ::dlsym(handle, ELTA_EXPORT_LIBRARY_ENTRY);
    if (entry == nullptr) {
        error = path + ": not the library of elta-import's exports (no " ELTA_EXPORT_LIBRARY_ENTRY ")";
        ::dlclose(handle);
        return nullptr;
    }
    const exporting::ExportLibrary* library = reinterpret_cast<decltype(&EltaImportExports)>(entry)();
    // The interface number is compared before programVersion is read, since the other fields make
    // sense only when both sides agree on the layout.
    if (library == nullptr || library->interfaceVersion != exporting::kExportLibraryInterface ||
        library->programVersion == nullptr || std::strcmp(library->programVersion, ELTA_VERSION) != 0) {
        error = path + ": built for another version of elta-import than " ELTA_VERSION;
        ::dlclose(handle);
        return nullptr;
    }
    loaded = library;
    return loaded;
}

} // namespace cli
