// elta-import: the reference host of the Elta import module. It loads the module file, hands it one
// recording per ImportFiles call and prints the records it receives.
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

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <unistd.h>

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
    CLI::App app{
        "Imports Elta total-station recordings (R4, R5, REC500, M5) with the Elta import module and\n"
        "prints their records: stations, coordinate points and observations.",
        "elta-import"};
    app.footer(
        "Values are kept and shown in metres, degrees, hPa and °C: feet (0.3048 m), gon, mil (6400 to\n"
        "the circle), inHg, Torr and °F in the recordings are converted. The table shows angles as\n"
        "degrees, minutes and seconds; CSV and JSON give decimal degrees.\n"
        "Without --device each file's instrument, name and code positions and the M5 standard header come\n"
        "from its content; options and the settings file decide what the content does not.\n"
        "The module's messages go to stderr as FILE:LINE: text (20 of each text per file, then a count),\n"
        "then a line per file with the settings it was read with. Messages are in English unless\n"
        "LC_ALL, LC_MESSAGES or LANG (the first one set) names a Russian locale.\n"
        "Exit status: 0 every file was read, 1 a file could not be read, its import failed or the output\n"
        "was not written, 2 usage error, 3 a file gave no record, or its lines are mostly in an unknown\n"
        "format or of another instrument than --device names (a hint says what to try), 130 interrupted.\n"
        "With -o the file is replaced only when the run ends well.\n"
        "Settings file: $XDG_CONFIG_HOME/elta-import/settings.ini, else ~/.config/elta-import/settings.ini.\n"
        "'elta-import settings [options]' shows the settings page, and with options changes and saves it;\n"
        "the same options on an import apply for that run only.");

    std::vector<std::string> files;
    std::string format = "table";
    std::string outputPath;
    std::string settingsPath;
    std::string modulePath;
    bool about = false;
    bool noProgress = false;
    app.set_version_flag("--version", "elta-import " ELTA_VERSION, "Print the program's version and exit");
    app.add_option("FILE", files, "Recordings to import, one after the other; - is standard input");
    app.add_option("-f,--format", format,
                   "Output: table (default), csv, json, points, dxf, landxml, gpkg or geojson")
        ->check(CLI::IsMember({"table", "csv", "json", "points", "dxf", "landxml", "gpkg", "geojson"}));
    app.add_option("-o,--output", outputPath, "Write the records to this file instead of stdout");
    app.add_option("--settings", settingsPath, "Settings file to use instead of the default one");
    app.add_option("--module", modulePath, "Module file to load instead of the installed one");
    app.add_flag("--about", about, "Print the module's name, identifier, type and file filter");
    app.add_flag("--no-progress", noProgress, "No progress bar, also on a terminal");
    exporting::ExportOptions exportOptions;
    std::string delimiter = ",";
    app.add_option("--columns", exportOptions.columns,
                   "points: column order of P name, N northing X, "
                   "E easting Y, Z elevation, D code (default PNEZD)")
        ->group("Export");
    app.add_option("--delimiter", delimiter, "points: , ; | : tab or space (default ,)")->group("Export");
    app.add_flag("--layer-per-code", exportOptions.layerPerCode,
                 "dxf: the points of each code on a layer "
                 "of their own")
        ->group("Export");
    app.add_option("--crs", exportOptions.crs,
                   "gpkg, geojson: EPSG:NNNN, the coordinate system of the "
                   "recording's X and Y")
        ->group("Export");
    PageOptions pageOptions = MakePageOptions();
    std::array<CLI::Option*, std::tuple_size_v<PageOptions>> pageFlags{};
    for (std::size_t k = 0; k < pageFlags.size(); ++k) {
        PageOption& option = pageOptions[k];
        pageFlags[k] = app.add_option(option.flag, option.value, option.help)
                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                           ->group("Settings page");
    }
    CLI::App* settingsCommand =
        app.add_subcommand("settings", "Show the settings page; with settings options, change and save them");
    settingsCommand->fallthrough();
    CLI::App* plotCommand =
        app.add_subcommand("plot", "Draw a plan of the survey: elta-import plot FILE... -o plan.svg|png|pdf");
    plotCommand->fallthrough();
    {
        std::string pageHelp = "Settings page options (on an import they apply for that run only):\n";
        for (const PageOption& option : pageOptions)
            pageHelp += fmt::format("  {:<24} {}\n", option.flag + std::string(" VALUE"), option.help);
        pageHelp += "--device auto is for imports only: the page holds one instrument.";
        settingsCommand->footer(pageHelp);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return app.exit(error);
        fmt::print(stderr, "elta-import: {}\nRun with --help for more information.\n", error.what());
        return kExitUsage;
    }
    InstallSignalHandlers();
    const bool showSettings = settingsCommand->parsed();
    BaseSettings base;
    for (std::size_t k = 0; k < pageFlags.size(); ++k)
        pageOptions[k].given = pageFlags[k]->count() > 0;
    if (pageOptions[0].given) {
        std::string device = pageOptions[0].value;
        std::transform(device.begin(), device.end(), device.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (device == "auto") {
            if (showSettings) {
                fmt::print(stderr, "elta-import: --device auto: the settings page holds one instrument; auto "
                                   "is for imports\n");
                return kExitUsage;
            }
            pageOptions[0].given = false;
        } else {
            base.deviceAuto = false;
        }
    }
    if (showSettings && !files.empty()) {
        fmt::print(stderr, "elta-import: settings takes no FILE\n");
        return kExitUsage;
    }
    if (!showSettings && !about && files.empty()) {
        fmt::print(stderr, "elta-import: no FILE given\nRun with --help for more information.\n");
        return kExitUsage;
    }
    if (const std::string* input = FindOutputAmongInputs(outputPath, files)) {
        fmt::print(stderr, "elta-import: {}: the output is the input file {}; nothing was read or written\n",
                   outputPath.empty() ? "stdout" : outputPath, *input);
        return kExitUsage;
    }
    const bool plot = plotCommand->parsed();
    PlotFormat plotFormat = PlotFormat::Png;
    if (plot && (outputPath.empty() || !PlotFormatOf(outputPath, plotFormat))) {
        fmt::print(stderr, "elta-import: plot needs -o FILE ending in .svg, .png or .pdf\n");
        return kExitUsage;
    }
    const std::optional<exporting::ExportFormat> exportFormat = exporting::ExportFormatOf(format);
    if (exportFormat) {
        const auto character = exporting::DelimiterOf(delimiter);
        if (!character) {
            fmt::print(stderr, "elta-import: --delimiter {}: use , ; | : tab or space\n", delimiter);
            return kExitUsage;
        }
        exportOptions.delimiter = *character;
        if (const std::string problem =
                exporting::CheckExportOptions(*exportFormat, exportOptions, !outputPath.empty());
            !problem.empty()) {
            fmt::print(stderr, "elta-import: {}\n", problem);
            return kExitUsage;
        }
    }
    // The run's time for LandXML; SOURCE_DATE_EPOCH fixes it, for output that can be compared.
    {
        std::time_t now = std::time(nullptr);
        if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0')
            now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
        std::tm utc{};
        gmtime_r(&now, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
        exportOptions.date = text;
        std::strftime(text, sizeof text, "%H:%M:%S", &utc);
        exportOptions.time = text;
    }

    CModule module;
    const std::string moduleFile = modulePath.empty() ? DefaultModulePath() : modulePath;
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

    if (about) {
        fmt::print("Name:         {}\n", pluginName);
        fmt::print("Identifier:   {}\n", pluginId);
        fmt::print("Type:         {}\n", plugin->GetPluginType());
        fmt::print("File filter:  {}\n", TakeHostString(plugin->GetFileFilter()));
        fmt::print("Format name:  {}\n", TakeHostString(plugin->GetFormatName()));
        return kExitOk;
    }

    CSettingsStore store(settingsPath.empty() ? DefaultSettingsPath() : settingsPath, pluginId);
    if (!store.Load()) {
        if (!settingsPath.empty()) {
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
    if (const int status = SetPageOptions(controller, page, pageOptions, showSettings, base.deviceAuto);
        status != kExitOk)
        return status;
    if (showSettings)
        return ShowSettingsPage(*plugin.Get(), *controller, page, store, pageOptions);
    if (const int status = CheckInstrument(*plugin.Get(), controller, page, store, pageOptions);
        status != kExitOk)
        return status;

    COutputFile output;
    if (!output.Open(outputPath)) {
        fmt::print(stderr, "elta-import: {}\n", output.Error());
        return kExitFailed;
    }

    // What the settings file and the command line give; each file's own choices come on top.
    {
        CMemorySettings effective;
        plugin->SaveSettings(&effective);
        for (std::size_t k = 0; k < kSettingCount; ++k) {
            for (const auto& [key, value] : effective.values)
                if (key == kSettingNames[k])
                    base.values[k] = value;
            base.saved[k] = store.Holds(kSettingNames[k]);
            base.commandLine[k] = pageOptions[k].given;
        }
        if (base.deviceAuto)
            for (const auto& [key, value] : savedValues.values)
                if (key == kSettingNames[kDeviceType])
                    base.values[kDeviceType] = value;
    }

    CProgressBar bar(!noProgress);
    // The writer outlives the target that hands it the records.
    COutputWriter writer(OutputChoice{format, exportFormat, exportOptions, plot, plotFormat}, output,
                         RunInfo{pluginName, pluginId});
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
    for (std::size_t index = 0; index < files.size() && !writer.Failed(); ++index) {
        const std::string& file = files[index];
        barLabel = files.size() > 1 ? fmt::format("{}/{} {}", index + 1, files.size(), file) : file;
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
    fmt::print(stderr, "elta-import: {} of {} file{} read, {} record{}, {} message{}\n", read, files.size(),
               files.size() == 1 ? "" : "s", target.RecordCount(), target.RecordCount() == 1 ? "" : "s",
               target.Messages().size(), target.Messages().size() == 1 ? "" : "s");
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
