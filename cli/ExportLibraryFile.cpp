#include "ExportLibraryFile.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

#ifndef ELTA_VERSION
#error "the build gives ELTA_VERSION"
#endif
// The installed plug-in folder relative to the installed program's folder; the build sets it from
// the install layout.
#ifndef ELTA_MODULE_DIR_FROM_PROGRAM
#define ELTA_MODULE_DIR_FROM_PROGRAM "../lib/elta-import"
#endif

namespace cli {

namespace {

constexpr const char* kLibraryFile = "elta-import-exports.so";

} // namespace

std::string ExportLibraryPath(std::string& error) {
    std::error_code code;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) {
        error = std::string("cannot find ") + kLibraryFile +
                ": the program's own path is unknown: " + code.message();
        return {};
    }
    const std::filesystem::path beside = program.parent_path() / kLibraryFile;
    if (std::filesystem::exists(beside, code))
        return beside.string();
    return (program.parent_path() / ELTA_MODULE_DIR_FROM_PROGRAM / kLibraryFile).lexically_normal().string();
}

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
