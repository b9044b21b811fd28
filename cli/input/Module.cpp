#include "cli/input/Module.h"

#include <filesystem>
#include <system_error>

// The installed plug-in folder relative to the installed program's folder; the build sets it from
// the install layout.
#ifndef ELTA_MODULE_DIR_FROM_PROGRAM
#define ELTA_MODULE_DIR_FROM_PROGRAM "../lib/elta-import"
#endif

namespace cli {

namespace {

#ifdef _WIN32
constexpr const char* kModuleFile = "EltaImport.dll";
#else
constexpr const char* kModuleFile = "EltaImport.so";
#endif

} // namespace

std::string PluginFolderFile(const std::string& name, std::string& error) {
    std::error_code code;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
    if (code) {
        error = "cannot find " + name + ": the program's own path is unknown: " + code.message();
        return {};
    }
    // The build tree keeps them in one folder; an installed program finds the plug-in folder.
    const std::filesystem::path beside = program.parent_path() / name;
    if (std::filesystem::exists(beside, code))
        return beside.string();
    return (program.parent_path() / ELTA_MODULE_DIR_FROM_PROGRAM / name).lexically_normal().string();
}

std::string DefaultModulePath(std::string& error) { return PluginFolderFile(kModuleFile, error); }

CRef<Plugin::IGroundBasedMIP> CreatePlugin(const EltaImport::CModuleFile& module) {
    return CRef<Plugin::IGroundBasedMIP>::Adopt(module.CreatePlugin());
}

} // namespace cli
