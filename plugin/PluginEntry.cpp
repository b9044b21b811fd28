// The module's only export.
#include "ImportPlugin.h"

#include <new>

#if defined(_WIN32)
#define ELTA_EXPORT __declspec(dllexport)
#else
#define ELTA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ELTA_EXPORT Plugin::IGroundBasedMIP* CreatePlugin() {
    auto* plugin = new (std::nothrow) CImportPluginImpl();
    if (plugin == nullptr)
        return nullptr;
    plugin->AddRef();
    return plugin;
}
