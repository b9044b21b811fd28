#include "Module.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace cli {

namespace {

#ifdef _WIN32
constexpr const char* kModuleFile = "EltaImport.dll";
#else
constexpr const char* kModuleFile = "EltaImport.so";
#endif

// The installed plug-in folder relative to the installed program's folder; the build sets it from
// the install layout.
#ifndef ELTA_MODULE_DIR_FROM_PROGRAM
#define ELTA_MODULE_DIR_FROM_PROGRAM "../lib/elta-import"
#endif

} // namespace

std::string DefaultModulePath() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return kModuleFile;
    // The build tree keeps both in one folder; an installed program finds the plug-in folder.
    const auto beside = program.parent_path() / kModuleFile;
    if (std::filesystem::exists(beside, error))
        return beside.string();
    return (program.parent_path() / ELTA_MODULE_DIR_FROM_PROGRAM / kModuleFile).lexically_normal().string();
}

CModule::~CModule() {
    if (handle_ != nullptr)
        ::dlclose(handle_);
}

bool CModule::Load(const std::string& path) {
    // A name without a slash would make dlopen search the library path instead of the file itself.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = ::dlerror();
        error_ = message != nullptr ? message : "cannot load";
        return false;
    }
    void* symbol = ::dlsym(handle_, "CreatePlugin");
    if (symbol == nullptr) {
        error_ = path + ": no CreatePlugin";
        return false;
    }
    create_ = reinterpret_cast<Plugin::IGroundBasedMIP* (*)()>(symbol);
    return true;
}

CRef<Plugin::IGroundBasedMIP> CModule::CreatePlugin() {
    if (create_ == nullptr)
        return {};
    return CRef<Plugin::IGroundBasedMIP>::Adopt(create_());
}

} // namespace cli
