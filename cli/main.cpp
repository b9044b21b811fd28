// elta-import: the reference host of the Elta import module. It loads the module file, hands it one
// recording per ImportFiles call and prints the records it receives.
#include "CommandLine.h"
#include "Detect.h"
#include "ExitStatus.h"
#include "FileSettings.h"
#include "HostText.h"
#include "InputFiles.h"
#include "JsonWriter.h"
#include "MessageText.h"
#include "Module.h"
#include "Output.h"
#include "OutputFile.h"
#include "OutputWriter.h"
#include "PageOptions.h"
#include "Plot.h"
#include "Progress.h"
#include "Records.h"
#include "Ref.h"
#include "SettingsStore.h"
#include "SettingsView.h"
#include "Signals.h"
#include "TableWriter.h"
#include "export/Export.h"

#include <fmt/format.h>

#include <optional>

namespace {

using namespace cli;

// The plug-in is handed exactly one file name per ImportFiles call.
class COneFileName final : public Plugin::IEnumerator<const Plugin::WChar*> {
public:
    explicit COneFileName(const std::u16string& name) : name_(name) {}
    bool HasCurrent() override { return !done_; }
    void MoveNext() override { done_ = true; }
    const Plugin::WChar* GetCurrent() override { return name_.c_str(); }
    void Reset() override { done_ = false; }

private:
    const std::u16string& name_;
    bool done_ = false;
};

std::string FormatGuid(const Plugin::GUID& id) {
    return fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", id.Data1,
                       id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4],
                       id.Data4[5], id.Data4[6], id.Data4[7]);
}

std::string MessageLocation(const std::string& file, std::uint32_t line) {
    return line == 0 ? file : fmt::format("{}:{}", file, line);
}

// After a file: the messages held back, its summary line and, when it gave little, the hint.
void ReportFile(const FileResult& result, const FileSettings& chosen, const FileLook& look,
                std::size_t unknownFormat, CMessageLimit& messageLimit, bool& gaveLittle) {
    for (const std::string& line : messageLimit.TakeSummary())
        fmt::print(stderr, "{}: {}\n", result.name, line);
    fmt::print(stderr, "{}: {}; {} record{}, {} message{}\n", result.name, DescribeSettings(chosen),
               result.records, result.records == 1 ? "" : "s", result.messages,
               result.messages == 1 ? "" : "s");
    const ImportCounts counts{result.records - result.valueRecords, unknownFormat};
    if (result.read && result.error.empty() && NeedsHint(look, chosen, counts)) {
        gaveLittle = true;
        fmt::print(stderr, "{}: hint: {}\n", result.name, Hint(look, chosen, counts));
    }
}

int Run(int argc, char** argv) {
    CommandLine line;
    if (const std::optional<int> status = ParseCommandLine(argc, argv, line))
        return *status;
    InstallSignalHandlers();
    if (const std::optional<int> status = CheckCommandLine(line))
        return *status;

    CModule module;
    const std::string moduleFile = line.modulePath.empty() ? DefaultModulePath() : line.modulePath;
    if (!module.Load(moduleFile)) {
        fmt::print(stderr, "elta-import: cannot load the module: {}\n", module.Error());
        return kExitFailed;
    }
    CRef<Plugin::IGroundBasedMIP> plugin = module.CreatePlugin();
    if (!plugin) {
        fmt::print(stderr, "elta-import: {}: CreatePlugin gave no plug-in\n", moduleFile);
        return kExitFailed;
    }
    const std::string pluginName = TakeHostString(plugin->GetName());
    const std::string pluginId = FormatGuid(plugin->GetId());

    if (line.about) {
        fmt::print("Name:         {}\n", pluginName);
        fmt::print("Identifier:   {}\n", pluginId);
        fmt::print("Type:         {}\n", plugin->GetPluginType());
        fmt::print("File filter:  {}\n", TakeHostString(plugin->GetFileFilter()));
        fmt::print("Format name:  {}\n", TakeHostString(plugin->GetFormatName()));
        return kExitOk;
    }

    CSettingsStore store(line.settingsPath.empty() ? DefaultSettingsPath() : line.settingsPath, pluginId);
    if (!store.Load()) {
        if (!line.settingsPath.empty()) {
            fmt::print(stderr, "elta-import: {}: cannot read the settings: {}\n", store.Path(),
                       store.Error());
            return kExitUsage;
        }
        fmt::print(stderr, "elta-import: {}: {}; the defaults are used\n", store.Path(), store.Error());
    }
    {
        CSettingsStore::CReader reader(store);
        plugin->LoadSettings(&reader);
    }
    CMemorySettings savedValues;
    plugin->SaveSettings(&savedValues);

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
        fmt::print(stderr, "elta-import: {}\n", output.Error());
        return kExitFailed;
    }

    // What the settings file and the command line give; each file's own choices come on top.
    BaseSettings base;
    base.deviceAuto = line.deviceAuto;
    {
        CMemorySettings effective;
        plugin->SaveSettings(&effective);
        for (std::size_t k = 0; k < kSettingCount; ++k) {
            for (const auto& [key, value] : effective.values)
                if (key == kSettingNames[k])
                    base.values[k] = value;
            base.saved[k] = store.Holds(kSettingNames[k]);
            base.commandLine[k] = line.pageOptions[k].given;
        }
        if (line.deviceAuto)
            for (const auto& [key, value] : savedValues.values)
                if (key == kSettingNames[kDeviceType])
                    base.values[kDeviceType] = value;
    }

    CProgressBar bar(!line.noProgress);
    // The writer outlives the target that hands it the records.
    COutputWriter writer(line.output, output, RunInfo{pluginName, pluginId});
    CRecordTarget target;
    CMessageLimit messageLimit;
    std::size_t unknownFormat = 0; // in the file being imported
    target.onMessage = [&bar, &target, &messageLimit, &unknownFormat](const Message& message) {
        if (IsUnknownFormatMessage(message.text))
            ++unknownFormat;
        if (!messageLimit.Admit(message.text))
            return;
        bar.Clear();
        fmt::print(stderr, "{}: {}\n", MessageLocation(target.Files()[message.file].name, message.line),
                   ShownText(message.text));
    };
    std::string barLabel;
    target.onProgress = [&bar, &barLabel](const std::string&, float percent) {
        bar.Update(barLabel, percent);
    };

    if (!writer.Open(target))
        return kExitFailed;

    bool allRead = true;
    bool gaveLittle = false;
    CStdinCopy stdinCopy;
    for (std::size_t index = 0; index < line.files.size() && !writer.Failed(); ++index) {
        const std::string& file = line.files[index];
        barLabel = line.files.size() > 1 ? fmt::format("{}/{} {}", index + 1, line.files.size(), file) : file;
        // "-" is standard input; the module reads files by name.
        if (file == "-" && !stdinCopy.Make()) {
            bar.Clear();
            fmt::print(stderr, "elta-import: {}\n", stdinCopy.Error());
            target.BeginFile(file);
            target.EndFile(stdinCopy.Error());
            allRead = false;
            continue;
        }
        const std::string& path = file == "-" ? stdinCopy.Path() : file;
        FileLook look;
        const bool looked = NeedsLook(base);
        if (looked)
            look = LookAtFile(path);
        const FileSettings chosen = ChooseSettings(base, look);
        CFileSettingsReader fileSettings(chosen);
        plugin->LoadSettings(&fileSettings);
        target.pointKind =
            chosen.values[kDeviceType] == kM5 ? RecordKind::Station : RecordKind::CoordinatePoint;
        unknownFormat = 0;
        target.BeginFile(file);
        const std::u16string wideName = FileNameToUtf16(path);
        COneFileName names(wideName);
        std::string error;
        try {
            plugin->ImportFiles(&names, &target);
        } catch (const std::exception& exception) {
            error = exception.what();
        } catch (...) {
            error = "unknown exception";
        }
        if (!error.empty()) {
            bar.Clear();
            fmt::print(stderr, "elta-import: {}: the module ended the import of this file: {}\n",
                       MessageLocation(file, target.CurrentLine()), error);
        } else if (!target.Files().back().read) {
            error = UnopenedFileError(path);
            bar.Clear();
            fmt::print(stderr, "elta-import: {}: error: {}\n", file, error);
        }
        target.EndFile(error);
        if (!error.empty() || !target.Files().back().read)
            allRead = false;
        bar.Clear();
        const FileResult& result = target.Files().back();
        if (!looked && (result.records == result.valueRecords || unknownFormat > 0 ||
                        chosen.values[kDeviceType] == kRec500))
            look = LookAtFile(path); // only for the hint
        ReportFile(result, chosen, look, unknownFormat, messageLimit, gaveLittle);
    }

    if (!writer.Finish(target, bar))
        return kExitFailed;

    std::size_t read = 0;
    for (const FileResult& file : target.Files())
        read += file.read && file.error.empty() ? 1 : 0;
    fmt::print(stderr, "elta-import: {} of {} file{} read, {} record{}, {} message{}\n", read,
               line.files.size(), line.files.size() == 1 ? "" : "s", target.RecordCount(),
               target.RecordCount() == 1 ? "" : "s", target.Messages().size(),
               target.Messages().size() == 1 ? "" : "s");
    return !allRead ? kExitFailed : gaveLittle ? kExitLittle : kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    int status = kExitFailed;
    try {
        status = Run(argc, argv);
    } catch (const std::exception& exception) {
        fmt::print(stderr, "elta-import: {}\n", exception.what());
        status = kExitFailed;
    }
    if (const long kept = cli::liveHostObjects.load(); kept != 0)
        fmt::print(stderr, "elta-import: warning: the module kept {} host object{} without releasing\n", kept,
                   kept == 1 ? "" : "s");
    return status;
}
