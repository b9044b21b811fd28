// Where elta-import finds the module and its other libraries, and the plug-in of a loaded module. The
// loading itself is the SDK's (<elta-import/ModuleFile.h>), as in every host.
#pragma once

#include "cli/convert/HostText.h"
#include <elta-import/ModuleFile.h>
#include <elta-import/Plugin.h>

#include <string>

namespace cli {

// The file name in the program's own folder (the build tree), else in the installed plug-in folder
// relative to it. Never a file of the current folder: when the program's own path is unknown, an empty
// path and error says why.
std::string PluginFolderFile(const std::string& name, std::string& error);

// The module file, found by PluginFolderFile.
std::string DefaultModulePath(std::string& error);

// A new plug-in of the loaded module with its one reference, or an empty reference.
CRef<Plugin::IGroundBasedMIP> CreatePlugin(const EltaImport::CModuleFile& module);

} // namespace cli
