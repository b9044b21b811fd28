// The module loaded by file and its plug-in created, as a host does it, for the benchmark's hosts.
#pragma once

#include <elta-import/ModuleFile.h>

#include <cstdio>

namespace bench {

// The module's plug-in with its one reference, or null with the reason printed. The plug-in is the
// caller's to release before module goes.
inline Plugin::IGroundBasedMIP* LoadPlugin(EltaImport::CModuleFile& module, const char* path) {
    if (!module.Load(path)) {
        std::fprintf(stderr, "%s\n", module.Error().c_str());
        return nullptr;
    }
    Plugin::IGroundBasedMIP* plugin = module.CreatePlugin();
    if (plugin == nullptr)
        std::fprintf(stderr, "CreatePlugin failed\n");
    return plugin;
}

} // namespace bench
