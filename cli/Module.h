// Loads a plug-in module the way a host application does: dlopen, then its CreatePlugin.
#pragma once

#include "HostText.h"
#include <elta-import/Plugin.h>

#include <string>

namespace cli {

// The module file next to the running program (the build tree), else in the installed plug-in folder.
std::string DefaultModulePath();

class CModule {
public:
    CModule() = default;
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;
    ~CModule();

    // False with error() filled when the file cannot be loaded or has no CreatePlugin.
    bool Load(const std::string& path);
    const std::string& Error() const { return error_; }
    // A new plug-in object with its one reference, or an empty reference.
    CRef<Plugin::IGroundBasedMIP> CreatePlugin();

private:
    void* handle_ = nullptr;
    Plugin::IGroundBasedMIP* (*create_)() = nullptr;
    std::string error_;
};

} // namespace cli
