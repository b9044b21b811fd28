// elta-import: the reference host of the Elta import module. It loads the module file, hands it one
// recording per ImportFiles call and prints the records it receives.
#include "HostText.h"
#include "InputFiles.h"
#include "JsonWriter.h"
#include "Module.h"
#include "Output.h"
#include "OutputFile.h"
#include "Progress.h"
#include "Records.h"
#include "Ref.h"
#include "SettingsStore.h"
#include "SettingsView.h"
#include "Signals.h"
#include "TableWriter.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <array>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace {

using namespace cli;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The rows of the module's settings page that the command line sets, by row id.
struct PageOption {
    const char* flag;
    int row;
    const char* help;
    std::string value;
    CLI::Option* option = nullptr;
};

std::array<PageOption, 6> MakePageOptions() {
    return {{
        {"--device", 0, "Instrument: r4, r5, rec500 or m5 (an item of the page's instrument list)", {}},
        {"--point-start", 1, "REC500 and M5: position of the point name's first character, from 1", {}},
        {"--point-len", 2, "REC500 and M5: number of characters of the point name", {}},
        {"--code-start", 3, "REC500 and M5: position of the point code's first character, from 1", {}},
        {"--code-len", 4, "REC500 and M5: number of characters of the point code", {}},
        {"--standard-header", 5, "M5: standard header, yes or no", {}},
    }};
}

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

// Sets the given rows on the page as a user would, row by row, then validates and applies the page.
int ApplyPageOptions(Plugin::IPropertyListViewController* controller, CSettingsView& view,
                     const std::array<PageOption, 6>& options) {
    bool any = false;
    for (const PageOption& option : options) {
        if (option.option->count() == 0)
            continue;
        any = true;
        const CSettingsView::Row* row = view.FindRow(option.row);
        if (row == nullptr) {
            fmt::print(stderr, "elta-import: {}: the module's settings page has no such row\n", option.flag);
            return kExitUsage;
        }
        if (!row->enabled) {
            const CSettingsView::Row* device = view.FindRow(0);
            fmt::print(stderr, "elta-import: {}: \"{}\" is disabled on the settings page for {}\n",
                       option.flag, row->caption,
                       device != nullptr ? view.ValueText(*device) : "this instrument");
            return kExitUsage;
        }
        if (row->combo) {
            std::string choice = option.value;
            if (option.row == 5 && (choice == "yes" || choice == "on" || choice == "true"))
                choice = "1";
            else if (option.row == 5 && (choice == "no" || choice == "off" || choice == "false"))
                choice = "0";
            if (!view.SelectItem(option.row, choice)) {
                std::string items;
                for (const auto& item : row->items)
                    items += (items.empty() ? "" : ", ") + item.text;
                fmt::print(stderr, "elta-import: {}: \"{}\" is not one of: {}\n", option.flag, option.value,
                           items);
                return kExitUsage;
            }
        } else {
            view.SetRowText(option.row, option.value);
        }
        // A refused value: the page has shown its message.
        if (!controller->OnValueChanged(option.row))
            return kExitUsage;
    }
    if (!any)
        return kExitOk;
    if (!controller->Validate())
        return kExitUsage;
    controller->Apply();
    return kExitOk;
}

std::string MessageLocation(const std::string& file, std::uint32_t line) {
    return line == 0 ? file : fmt::format("{}:{}", file, line);
}

// The instrument the plug-in holds, when its settings page lists no such instrument: the module
// would then import every file as nothing. Empty when the instrument is known.
std::string UnknownInstrument(Plugin::IGroundBasedMIP& plugin, const CSettingsView& page) {
    CMemorySettings held;
    plugin.SaveSettings(&held);
    const CSettingsView::Row* row = page.FindRow(0);
    if (row == nullptr || !row->combo)
        return {};
    for (const auto& [key, value] : held.values) {
        if (key != "DeviceType")
            continue;
        std::string items;
        for (const auto& item : row->items) {
            if (item.value == value)
                return {};
            items += fmt::format("{}{} {}", items.empty() ? "" : ", ", item.value, item.text);
        }
        return fmt::format("DeviceType={} is not an instrument of the module ({}); choose one with --device",
                           value, items);
    }
    return {};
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
        "The module's messages go to stderr as FILE:LINE: text.\n"
        "Exit status: 0 every file was read, 1 a file could not be read or the output not written,\n"
        "2 usage error, 130 interrupted. With -o the file is replaced only when the run ends well.\n"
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
    app.add_option("FILE", files, "Recordings to import, one after the other; - is standard input");
    app.add_option("-f,--format", format, "Output: table (default), csv or json")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    app.add_option("-o,--output", outputPath, "Write the records to this file instead of stdout");
    app.add_option("--settings", settingsPath, "Settings file to use instead of the default one");
    app.add_option("--module", modulePath, "Module file to load instead of the one next to the program");
    app.add_flag("--about", about, "Print the module's name, identifier, type and file filter");
    app.add_flag("--no-progress", noProgress, "No progress bar, also on a terminal");
    auto pageOptions = MakePageOptions();
    for (PageOption& option : pageOptions)
        option.option = app.add_option(option.flag, option.value, option.help)
                            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                            ->group("Settings page");
    CLI::App* settingsCommand =
        app.add_subcommand("settings", "Show the settings page; with settings options, change and save them");
    settingsCommand->fallthrough();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitOk : kExitUsage;
    }
    InstallSignalHandlers();
    const bool showSettings = settingsCommand->parsed();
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

    // The page lives as long as the module's controller may use it.
    Plugin::IPropertyListViewController* controller = plugin->GetPropertyListViewController();
    CSettingsView page;
    const bool pageOptionsGiven =
        std::any_of(pageOptions.begin(), pageOptions.end(),
                    [](const PageOption& option) { return option.option->count() > 0; });
    if (pageOptionsGiven || showSettings) {
        if (controller == nullptr) {
            fmt::print(stderr, "elta-import: the module has no settings page\n");
            return kExitUsage;
        }
        controller->Initialize(&page);
        if (const int status = ApplyPageOptions(controller, page, pageOptions); status != kExitOk)
            return status;
    }

    if (showSettings) {
        if (pageOptionsGiven) {
            CSettingsStore::CWriter writer(store);
            plugin->SaveSettings(&writer);
            if (!store.Save())
                return kExitFailed;
        }
        // The page as it opens now, from the settings the plug-in holds.
        CSettingsView shown;
        controller->Initialize(&shown);
        shown.Print(std::cout, [&pageOptions](int row) -> std::string {
            for (const PageOption& option : pageOptions)
                if (option.row == row)
                    return option.flag;
            return {};
        });
        std::cout << "\nSettings file: " << (store.Path().empty() ? "(none)" : store.Path()) << '\n';
        controller->Initialize(&page); // do not leave the module a view that goes away first
        return kExitOk;
    }

    if (controller != nullptr) {
        if (!pageOptionsGiven)
            controller->Initialize(&page);
        if (const std::string why = UnknownInstrument(*plugin.Get(), page); !why.empty()) {
            fmt::print(stderr, "elta-import: {}: {}\n", store.Path().empty() ? "settings" : store.Path(),
                       why);
            return kExitUsage;
        }
    }

    COutputFile output;
    if (!output.Open(outputPath)) {
        fmt::print(stderr, "elta-import: {}\n", output.Error());
        return kExitFailed;
    }
    std::ostream& out = output.Stream();

    CProgressBar bar(!noProgress);
    std::string barLabel;
    CRecordTarget target;
    target.onMessage = [&bar, &target](const Message& message) {
        bar.Clear();
        fmt::print(stderr, "{}: {}\n", MessageLocation(target.Files()[message.file].name, message.line),
                   message.text);
    };
    target.onProgress = [&bar, &barLabel](const std::string&, float percent) {
        bar.Update(barLabel, percent);
    };

    // Every format goes out as the records come; the output holds them until it is complete.
    std::optional<CCsvWriter> csv;
    std::optional<CJsonWriter> json;
    std::optional<CTableWriter> table;
    if (format == "csv") {
        csv.emplace(out, false);
        target.onRecord = [&csv, &target](const Record& record) {
            csv->Write(record, target.Files()[record.file].name);
        };
    } else if (format == "json") {
        json.emplace(out, RunInfo{pluginName, pluginId});
        target.onRecord = [&json, &target](const Record& record) {
            json->Write(record, target.Files()[record.file].name);
        };
    } else {
        table.emplace();
        if (!table->Open(output.SpoolFolder())) {
            fmt::print(stderr, "elta-import: {}\n", table->Error());
            return kExitFailed;
        }
        target.onRecord = [&table, &target](const Record& record) {
            table->Write(record, target.Files()[record.file].name);
        };
    }
    const auto writeFailed = [&]() { return output.Failed() || (table && table->Failed()); };

    bool allRead = true;
    CStdinCopy stdinCopy;
    for (std::size_t index = 0; index < files.size() && !writeFailed(); ++index) {
        const std::string& file = files[index];
        barLabel = files.size() > 1 ? fmt::format("{}/{} {}", index + 1, files.size(), file) : file;
        target.BeginFile(file);
        // "-" is standard input; the module reads files by name.
        if (file == "-" && !stdinCopy.Make()) {
            bar.Clear();
            fmt::print(stderr, "elta-import: {}\n", stdinCopy.Error());
            target.EndFile(stdinCopy.Error());
            allRead = false;
            continue;
        }
        const std::u16string wideName = FileNameToUtf16(file == "-" ? stdinCopy.Path() : file);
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
            fmt::print(stderr, "{}: error: the module ended the import of this file: {}\n",
                       MessageLocation(file, target.CurrentLine()), error);
        } else if (!target.Files().back().read) {
            error = UnopenedFileError(file);
            bar.Clear();
            fmt::print(stderr, "{}: error: {}\n", file, error);
        }
        target.EndFile(error);
        if (!error.empty() || !target.Files().back().read)
            allRead = false;
    }

    bool written = true;
    if (csv) {
        csv->Flush();
    } else if (json) {
        json->Finish(target);
    } else if (!writeFailed()) {
        barLabel = "writing " + output.Name();
        written = table->Finish(out, [&bar, &barLabel](float percent) { bar.Update(barLabel, percent); });
    }
    bar.Clear();
    if (table && !table->Error().empty()) {
        fmt::print(stderr, "elta-import: {}\n", table->Error());
        written = false;
    }
    if (!written || !output.Commit()) {
        if (!output.Error().empty())
            fmt::print(stderr, "elta-import: {}\n", output.Error());
        if (output.ReplacedAtEnd())
            fmt::print(stderr, "elta-import: {} is unchanged\n", outputPath);
        return kExitFailed;
    }

    std::size_t read = 0;
    for (const FileResult& file : target.Files())
        read += file.read && file.error.empty() ? 1 : 0;
    fmt::print(stderr, "elta-import: {} of {} file{} read, {} record{}, {} message{}\n", read, files.size(),
               files.size() == 1 ? "" : "s", target.RecordCount(), target.RecordCount() == 1 ? "" : "s",
               target.Messages().size(), target.Messages().size() == 1 ? "" : "s");
    return allRead ? kExitOk : kExitFailed;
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
