// The module loaded by file and its plug-in created, as a host does it, for the benchmark's hosts.
#pragma once

#include <elta-import/Plugin.h>

#include <dlfcn.h>

#include <cstdio>

namespace bench {

// The loaded module: unloaded when it goes; the plug-in is the caller's to release before that.
class CModuleFile {
public:
    CModuleFile() = default;
    CModuleFile(const CModuleFile&) = delete;
    CModuleFile& operator=(const CModuleFile&) = delete;
    ~CModuleFile() {
        if (handle_ != nullptr)
            ::dlclose(handle_);
    }

    // Loads the module at path and creates its plug-in; null, with the reason printed, on failure.
    Plugin::IGroundBasedMIP* Load(const char* path) {
        handle_ = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            std::fprintf(stderr, "%s\n", ::dlerror());
            return nullptr;
        }
        using Factory = Plugin::IGroundBasedMIP* (*)();
        const auto create = reinterpret_cast<Factory>(::dlsym(handle_, "CreatePlugin"));
        Plugin::IGroundBasedMIP* plugin = create != nullptr ? create() : nullptr;
        if (plugin == nullptr)
            std::fprintf(stderr, "CreatePlugin failed\n");
        return plugin;
    }

private:
    void* handle_ = nullptr;
};

} // namespace bench
