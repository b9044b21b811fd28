// The module file loaded as a host loads it: by its path, never found on a library search path, and
// its one export CreatePlugin looked up. Header-only, so that a host built against the installed
// headers alone loads the module the way the hosts of this project do.
#pragma once

#include "Plugin.h"

#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace EltaImport {

// The module's export: a new plug-in object with its one reference, which the caller releases.
using CreatePluginFunction = Plugin::IGroundBasedMIP* (*)();

class CModuleFile {
public:
#ifdef _WIN32
    using Handle = HMODULE;
#else
    using Handle = void*;
#endif

    CModuleFile() = default;
    CModuleFile(const CModuleFile&) = delete;
    CModuleFile& operator=(const CModuleFile&) = delete;
    // Unloads the module unless KeepLoaded was called: release its plug-in objects before.
    ~CModuleFile() {
        if (handle_ != nullptr && !keep_)
            Close(handle_);
    }

    // Loads the module at path (UTF-8). A name without a folder is the file of that name in the
    // current folder. False, with Error() saying why, when the file cannot be loaded or exports no
    // CreatePlugin; a loaded module stays until this object goes.
    bool Load(const std::string& path) {
        if (handle_ != nullptr) {
            error_ = path + ": a module is loaded already";
            return false;
        }
        const Handle handle = Open(path, error_);
        if (handle == nullptr)
            return false;
        create_ = Lookup(handle);
        if (create_ == nullptr) {
            error_ = path + ": no CreatePlugin";
            Close(handle);
            return false;
        }
        handle_ = handle;
        error_.clear();
        return true;
    }

    // Why the last Load failed.
    const std::string& Error() const { return error_; }
    // The module's CreatePlugin; null before a successful Load.
    CreatePluginFunction CreatePluginEntry() const { return create_; }
    // A new plug-in with its one reference, or null when no module is loaded or the module made none.
    Plugin::IGroundBasedMIP* CreatePlugin() const { return create_ != nullptr ? create_() : nullptr; }
    // The module stays loaded after this object goes, until the process ends: for hosts whose plug-in
    // objects, or exceptions thrown by the module's code, may outlive it.
    void KeepLoaded() { keep_ = true; }
    // The system's handle of the loaded module, for hosts that read its image (null before Load).
    Handle NativeHandle() const { return handle_; }

private:
    static bool HasFolder(const std::string& path) {
#ifdef _WIN32
        return path.find_first_of("/\\:") != std::string::npos;
#else
        return path.find('/') != std::string::npos;
#endif
    }

#ifdef _WIN32
    static Handle Open(const std::string& path, std::string& error) {
        // A bare name would make LoadLibrary search the program's and the system's folders.
        const std::string file = HasFolder(path) ? path : ".\\" + path;
        const int units =
            ::MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
        if (units > 0)
            ::MultiByteToWideChar(CP_UTF8, 0, file.data(), static_cast<int>(file.size()), &wide[0], units);
        const Handle handle = units > 0 ? ::LoadLibraryW(wide.c_str()) : nullptr;
        if (handle == nullptr)
            error = path + ": cannot be loaded (error " + std::to_string(::GetLastError()) + ")";
        return handle;
    }
    static CreatePluginFunction Lookup(Handle handle) {
        const FARPROC entry = ::GetProcAddress(handle, "CreatePlugin");
        CreatePluginFunction create = nullptr;
        static_assert(sizeof create == sizeof entry, "function pointers of one size");
        if (entry != nullptr)
            std::memcpy(&create, &entry, sizeof create);
        return create;
    }
    static void Close(Handle handle) { ::FreeLibrary(handle); }
#else
    static Handle Open(const std::string& path, std::string& error) {
        // A name without a slash would make dlopen search the library path instead.
        const std::string file = HasFolder(path) ? path : "./" + path;
        const Handle handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* message = ::dlerror();
            error = message != nullptr ? message : path + ": cannot be loaded";
        }
        return handle;
    }
    static CreatePluginFunction Lookup(Handle handle) {
        void* entry = ::dlsym(handle, "CreatePlugin");
        CreatePluginFunction create = nullptr;
        static_assert(sizeof create == sizeof entry, "object and function pointers of one size");
        if (entry != nullptr)
            std::memcpy(&create, &entry, sizeof create);
        return create;
    }
    static void Close(Handle handle) { ::dlclose(handle); }
#endif

    Handle handle_ = nullptr;
    CreatePluginFunction create_ = nullptr;
    std::string error_;
    bool keep_ = false;
};

} // namespace EltaImport
