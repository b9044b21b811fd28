// elta-import: the reference host of the Elta import module. It loads the module file, hands it one
// recording per ImportFiles call and prints the records it receives.
#include "cli/command/CommandLine.h"
#include "cli/command/ErrorStream.h"
#include "cli/command/ExitStatus.h"
#include "cli/command/PageOptions.h"
#include "cli/command/Progress.h"
#include "cli/command/Signals.h"
#include "cli/convert/HostText.h"
#include "cli/convert/ImportRun.h"
#include "cli/input/Module.h"
#include "cli/output/OutputFile.h"
#include "cli/output/OutputWriter.h"
#include "cli/settings/FileSettings.h"
#include "cli/settings/SettingsStore.h"
#include "cli/settings/SettingsView.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <string>

namespace {

using namespace cli;

// The plug-in of the module file; an empty reference after the message. module must outlive it.
CRef<Plugin::IGroundBasedMIP> LoadPlugin(EltaImport::CModuleFile& module, const std::string& modulePath) {
    std::string error;
    const std::string moduleFile = modulePath.empty() ? DefaultModulePath(error) : modulePath;
    if (moduleFile.empty() || !module.Load(moduleFile)) {
        PrintError("elta-import: cannot load the module: {}\n", moduleFile.empty() ? error : module.Error());
        return {};
    }
    CRef<Plugin::IGroundBasedMIP> plugin = CreatePlugin(module);
    if (!plugin)
        PrintError("elta-import: {}: CreatePlugin gave no plug-in\n", moduleFile);
    return plugin;
}

void PrintAbout(Plugin::IGroundBasedMIP& plugin, const RunInfo& info) {
    fmt::print("Name:         {}\n", info.moduleName);
    fmt::print("Identifier:   {}\n", info.moduleId);
    fmt::print("Type:         {}\n", plugin.GetPluginType());
    fmt::print("File filter:  {}\n", TakeHostString(plugin.GetFileFilter()));
    fmt::print("Format name:  {}\n", TakeHostString(plugin.GetFormatName()));
}

// Reads the settings file into the plug-in. A file named with --settings must be readable; the
// default one may be missing or bad, and the defaults are used then.
bool LoadSettingsFile(CSettingsStore& store, bool named, Plugin::IGroundBasedMIP& plugin) {
    if (!store.Load()) {
        if (named) {
            PrintError("elta-import: {}: cannot read the settings: {}\n", store.Path(), store.Error());
            return false;
        }
        PrintError("elta-import: {}: {}; the defaults are used\n", store.Path(), store.Error());
    }
    CSettingsStore::CReader reader(store);
    plugin.LoadSettings(&reader);
    return true;
}

int Run(int argc, char** argv) {
    CommandLine line;
    if (const std::optional<int> status = ParseCommandLine(argc, argv, line))
        return *status;
    InstallSignalHandlers();
    if (const std::optional<int> status = CheckCommandLine(line))
        return *status;

    EltaImport::CModuleFile module;
    CRef<Plugin::IGroundBasedMIP> plugin = LoadPlugin(module, line.modulePath);
    if (!plugin)
        return kExitFailed;
    const RunInfo info{TakeHostString(plugin->GetName()), FormatGuid(plugin->GetId())};
    if (line.about) {
        PrintAbout(*plugin.Get(), info);
        return kExitOk;
    }

    CSettingsStore store(line.settingsPath.empty() ? DefaultSettingsPath() : line.settingsPath,
                         info.moduleId);
    if (!LoadSettingsFile(store, !line.settingsPath.empty(), *plugin.Get()))
        return kExitUsage;
    CMemorySettings saved;
    plugin->SaveSettings(&saved);

    // The page lives as long as the module's controller may use it, and goes before the plug-in.
    Plugin::IPropertyListViewController* controller = plugin->GetPropertyListViewController();
    CSettingsView page;
    if (const int status =
            SetPageOptions(controller, page, line.pageOptions, line.showSettings, line.deviceAuto);
        status != kExitOk)
        return status;
    if (line.showSettings)
        return ShowSettingsPage(*plugin.Get(), *controller, page, store, line.pageOptions);
    if (const int status = CheckInstrument(*plugin.Get(), controller, page, store, line.pageOptions);
        status != kExitOk)
        return status;

    COutputFile output;
    if (!output.Open(line.outputPath)) {
        PrintError("elta-import: {}\n", output.Error());
        return kExitFailed;
    }
    const BaseSettings base =
        MakeBaseSettings(*plugin.Get(), store, saved, line.pageOptions, line.deviceAuto);
    CProgressBar bar(!line.noProgress);
    // The writer outlives the target that hands it the records.
    COutputWriter writer(line.output, output, info);
    CImportRun run(*plugin.Get(), base, bar);
    if (!writer.Open(run.Target()))
        return kExitFailed;
    // A standard error that cannot be written stops the run as a failed output does.
    run.ImportFiles(line.files, [&writer] { return writer.Failed() || ErrorStreamFailed(); });
    const int status = ErrorStreamFailed() ? kExitFailed : run.ExitStatus();
    if (!writer.Finish(run.Target(), bar, status))
        return kExitFailed;
    run.PrintTotals(line.files.size());
    return status;
}

} // namespace

int main(int argc, char** argv) {
    int status = kExitFailed;
    try {
        status = Run(argc, argv);
    } catch (const std::exception& exception) {
        PrintError("elta-import: {}\n", exception.what());
        status = kExitFailed;
    }
    if (const long kept = cli::liveHostObjects.load(); kept != 0)
        PrintError("elta-import: warning: the module kept {} host object{} without releasing\n", kept,
                   kept == 1 ? "" : "s");
    // A standard error that could not be written fails the run, unless its output is complete: a
    // file renamed over the earlier one keeps the status it was committed with.
    if (ErrorStreamFailed() && !cli::OutputComplete())
        status = kExitFailed;
    return status;
}
