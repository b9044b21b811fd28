#include "Module.h"

#include <cstdio>
#include <cstdlib>

namespace testhost {

namespace {

CreatePluginFunction Load() {
    // Never unloaded: an exception from the module, on its way to a test's handler, still needs the
    // module's code.
    static EltaImport::CModuleFile module;
    if (!module.Load(ELTA_TESTHOST_MODULE_PATH)) {
        std::fprintf(stderr, "module %s: %s\n", ELTA_TESTHOST_MODULE_PATH, module.Error().c_str());
        std::abort();
    }
    module.KeepLoaded();
    return module.CreatePluginEntry();
}

} // namespace

CreatePluginFunction ModuleCreatePlugin() {
    static const CreatePluginFunction create = Load();
    return create;
}

} // namespace testhost
