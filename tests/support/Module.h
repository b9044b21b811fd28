// The module file loaded by path, as a host loads it.
#pragma once

#include <elta-import/ModuleFile.h>

namespace testhost {

using EltaImport::CreatePluginFunction;

// CreatePlugin of the module at ELTA_TESTHOST_MODULE_PATH. The first call loads the module (from any
// thread); it stays loaded until the process ends. A module that cannot be loaded ends the program.
CreatePluginFunction ModuleCreatePlugin();

} // namespace testhost
