/*
 * Turns the program's arguments into a checked CommandLine, or into the exit status to end with.
 * ParseCommandLine lets CLI11 write the values straight into the CommandLine and notes which
 * options were given; CheckCommandLine builds on these notes, refuses combinations that make no
 * sense and derives the export format, the plan settings and the output kind. Both return nullopt
 * when the run may go on. The checks stop at the first problem, print it and return its status.
 */
#include "cli/command/CommandLine.h"

#include "cli/command/ErrorStream.h"
#include "cli/command/ExitStatus.h"
#include "cli/input/ExportLibraryFile.h"
#include "cli/input/InputFiles.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace cli {
namespace {

// The run's time for LandXML and the plan; SOURCE_DATE_EPOCH fixes it, for output that can be compared.
void SetRunTime(exporting::ExportOptions& options) {
    std::time_t now = std::time(nullptr);
    // A variable that is set but empty counts as not set. The value is in seconds since 1970:
    // 86400 gives 1970-01-02 and 00:00:00.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0')
        now = static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10));
    std::tm utc{};
    // UTC, so the output does not depend on the machine's time zone and the Z appended to the
    // plan's creation date holds.
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    options.date = text;
    std::strftime(text, sizeof text, "%H:%M:%S", &utc);
    options.time = text;
}

// The options that apply only to some outputs, and the outputs they apply to: an export format's
// name, or table, csv, json, plot.
struct OutputOption {
    const char* name;
    std::vector<const char*> outputs;
};
// ParseCommandLine looks these names up with get_option, which throws for a name that AddOptions
// did not register. --output is not in the table because it goes with all the outputs.
const OutputOption kOutputOptions[] = {
    {"--format", {"table", "csv", "json", "points", "dxf", "landxml", "gpkg", "geojson"}},
    {"--columns", {"points"}},
    {"--delimiter", {"points"}},
    {"--layer-per-code", {"dxf"}},
    {"--crs", {"gpkg", "geojson"}},
    {"--paper", {"plot"}},
    {"--dpi", {"plot"}},
};

// Joins names for a message: "gpkg and geojson" for two, "a, b and c" for three, and a single name
// as it is.
std::string ListOf(const std::vector<const char*>& names) {
    std::string list;
    for (std::size_t k = 0; k < names.size(); ++k)
        list += fmt::format("{}{}", k == 0 ? "" : k + 1 == names.size() ? " and " : ", ", names[k]);
    return list;
}

// The options and arguments that the plot command uses, for its help.
std::string PlotHelp(const CLI::App& app, const PageOptions& pageOptions) {
    std::string text = "elta-import plot FILE... -o PLAN.svg|png|pdf [OPTIONS]\n"
                       "The plan's format is the output's extension; the options of the other outputs do not "
                       "apply.\nOptions:\n";
    // Names and descriptions are taken from the registered options, so the two helps cannot
    // differ. These options have to be registered before this is called.
    for (const char* name :
         {"FILE", "--output", "--paper", "--dpi", "--settings", "--module", "--no-progress"}) {
        const CLI::Option* option = app.get_option(name);
        text += fmt::format("  {:<26} {}\n", option->get_name(false, true), option->get_description());
    }
    for (const PageOption& option : pageOptions)
        text += fmt::format("  {:<26} {}\n", option.flag + std::string(" VALUE"), option.help);
    text += "Run 'elta-import help' for everything.";
    return text;
}

// What the help ends with: the units, the detection, the messages, the exit status, the settings.
constexpr const char* kFooter =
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
    "format or of another instrument than --device names (a hint says what to try), 130 interrupted\n"
    "(SIGINT), 143 terminated (SIGTERM), 129 hung up (SIGHUP). With -o FILE, FILE is made or replaced\n"
    "only by a run that ends with status 0; after any other it is as it was.\n"
    "Settings file: $XDG_CONFIG_HOME/elta-import/settings.ini, else ~/.config/elta-import/settings.ini.\n"
    "'elta-import settings [options]' shows the settings page, and with options changes and saves it;\n"
    "the same options on an import apply for that run only.";

// The program's own options and those of the outputs.
void AddOptions(CLI::App& app, CommandLine& line) {
    // CLI11 keeps references to the members of line and fills them while parsing, so line has to
    // stay in place until parse() is done.
    app.set_version_flag("--version", "elta-import " ELTA_VERSION, "Print the program's version and exit");
    app.add_option("FILE", line.files, "Recordings to import, one after the other; - is standard input");
    // A format outside this list is refused while parsing. The plan is missing from it because it
    // is a command of its own.
    app.add_option("-f,--format", line.output.format,
                   "Output: table (default), csv, json, points, dxf, landxml, gpkg or geojson")
        ->check(CLI::IsMember({"table", "csv", "json", "points", "dxf", "landxml", "gpkg", "geojson"}));
    app.add_option("-o,--output", line.outputPath,
                   "Write the records to this file instead of stdout (- is stdout)");
    app.add_option("--settings", line.settingsPath, "Settings file to use instead of the default one");
    app.add_option("--module", line.modulePath, "Module file to load instead of the installed one");
    app.add_flag("--about", line.about, "Print the module's name, identifier, type and file filter");
    app.add_flag("--no-progress", line.noProgress, "No progress bar, also on a terminal");
    exporting::ExportOptions& exportOptions = line.output.exportOptions;
    app.add_option("--columns", exportOptions.columns,
                   "points: column order of P name, N northing X, "
                   "E easting Y, Z elevation, D code, C recorded or computed (default PNEZD)")
        ->group("Export");
    // Read as text, since a delimiter can be given as a word; CheckExport turns it into the
    // character.
    app.add_option("--delimiter", line.delimiter, "points: , ; | : tab or space (default ,)")
        ->group("Export");
    app.add_flag("--layer-per-code", exportOptions.layerPerCode,
                 "dxf: the points of each code on a layer "
                 "of their own")
        ->group("Export");
    app.add_option("--crs", exportOptions.crs,
                   "gpkg, geojson: EPSG:NNNN, the coordinate system of the "
                   "recording's X and Y")
        ->group("Export");
    app.add_option("--paper", line.paper,
                   "plot: the sheet, auto (default), a4, a3, a2, a1 or a0, each also with -portrait or "
                   "-landscape")
        ->group("Plan");
    // The range is checked in CheckPlot, not by the parser.
    app.add_option("--dpi", line.output.plotOptions.dpi,
                   "plot: pixels per inch of a PNG plan, 36 to 600 (default 150)")
        ->group("Plan");
}

// The settings page's rows as options, in the page's order.
using PageFlags = std::array<CLI::Option*, std::tuple_size_v<PageOptions>>;
PageFlags AddPageOptions(CLI::App& app, CommandLine& line) {
    PageFlags pageFlags{};
    for (std::size_t k = 0; k < pageFlags.size(); ++k) {
        PageOption& option = line.pageOptions[k];
        // With TakeLast the last one of a repeated option counts, where CLI11 would otherwise
        // report an error.
        pageFlags[k] = app.add_option(option.flag, option.value, option.help)
                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                           ->group("Settings page");
    }
    return pageFlags;
}

// The commands belong to the CLI::App that made them and live as long as it does.
struct Commands {
    CLI::App* settings;
    CLI::App* plot;
    CLI::App* help;
};

// Has to run after AddOptions and AddPageOptions, because the plot help looks their options up.
Commands AddCommands(CLI::App& app, const PageOptions& pageOptions) {
    CLI::App* settingsCommand =
        app.add_subcommand("settings", "Show the settings page; with settings options, change and save them");
    // Lets arguments that the command itself does not know go to the application, so that the
    // shared options may also stand after the command's name.
    settingsCommand->fallthrough();
    CLI::App* plotCommand =
        app.add_subcommand("plot", "Draw a plan of the survey: elta-import plot FILE... -o plan.svg|png|pdf");
    // This covers FILE as well: in "plot a.dat --dpi 300" the file and the resolution both reach
    // the application's own options.
    plotCommand->fallthrough();
    plotCommand->footer(PlotHelp(app, pageOptions));
    CLI::App* helpCommand = app.add_subcommand("help", "Print this help with that of every command");
    {
        std::string pageHelp = "Settings page options (on an import they apply for that run only):\n";
        for (const PageOption& option : pageOptions)
            pageHelp += fmt::format("  {:<24} {}\n", option.flag + std::string(" VALUE"), option.help);
        pageHelp += "--device auto is for imports only: the page holds one instrument.";
        settingsCommand->footer(pageHelp);
    }

    return {settingsCommand, plotCommand, helpCommand};
}

// The application's own help, not the one of the command that was parsed, with every command's.
int PrintFullHelp(CLI::App& app, const Commands& commands) {
    // Forgets the parsed command, to which help() would otherwise hand over.
    app.clear();
    std::string text = app.help();
    for (const CLI::App* command : {commands.settings, commands.plot})
        text += "\n" + command->help("elta-import");
    std::fputs(text.c_str(), stdout);
    // Flushed here so that a failed write, for example to a full disk, shows in the exit status.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitOk : kExitFailed;
}

// --device auto is each file's own instrument, for imports only.
std::optional<int> CheckDevice(CommandLine& line) {
    // Relies on the device being the first row of the settings page.
    PageOption& device = line.pageOptions[0];
    if (device.given) {
        std::string name = device.value;
        // Upper and lower case are the same here, so "AUTO" works too. The cast to unsigned char
        // is needed because tolower is undefined for negative values other than EOF.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "auto") {
            if (line.showSettings) {
                PrintError("elta-import: --device auto: the settings page holds one instrument; auto "
                           "is for imports\n");
                return kExitUsage;
            }
            // The row counts as not given, so "auto" is not taken for an instrument's name, and
            // deviceAuto keeps its value. Naming an instrument turns deviceAuto off instead.
            device.given = false;
        } else {
            line.deviceAuto = false;
        }
    }
    return std::nullopt;
}

// The options given apply to the chosen output.
std::optional<int> CheckOutputOptions(const CommandLine& line) {
    // The plot command decides before --format, whose value is still set to its default then.
    const std::string chosen = line.output.plot ? "plot" : line.output.format;
    // Finds the first given option that the chosen output does not take. For --crs with csv the
    // message reads "--crs applies to --format gpkg and geojson, not to csv".
    for (const OutputOption& option : kOutputOptions) {
        if (line.outputOptions.count(option.name) == 0 ||
            std::find(option.outputs.begin(), option.outputs.end(), chosen) != option.outputs.end())
            continue;
        // Under plot, more than two outputs picks out --format, the one option in the table with
        // so many. An option for further outputs would need another test here.
        if (line.output.plot && option.outputs.size() > 2)
            PrintError(
                "elta-import: --format: plot takes its format from the output's extension, .svg, .png or "
                ".pdf\n");
        else if (option.outputs.size() == 1 && std::string(option.outputs[0]) == "plot")
            PrintError("elta-import: {} applies to plot, not to {}\n", option.name, chosen);
        else
            PrintError("elta-import: {} applies to --format {}, not to {}\n", option.name,
                       ListOf(option.outputs), chosen);
        return kExitUsage;
    }
    return std::nullopt;
}

// The plot command's output, its paper and its resolution.
std::optional<int> CheckPlot(CommandLine& line) {
    OutputChoice& output = line.output;
    // Also sets output.plotFormat from the extension, which the --dpi check below needs. An output
    // of "-" has been cleared to an empty path by now, so a plan cannot go to standard output.
    if (line.outputPath.empty() || !PlotFormatOf(line.outputPath, output.plotFormat)) {
        PrintError("elta-import: plot needs -o FILE ending in .svg, .png or .pdf\n");
        return kExitUsage;
    }
    // Besides checking the text, this stores the paper in the plan's options.
    if (!plan::ParsePaper(line.paper, output.plotOptions.plan)) {
        PrintError("elta-import: --paper {}: use auto, a4, a3, a2, a1 or a0, optionally with -portrait or "
                   "-landscape\n",
                   line.paper);
        return kExitUsage;
    }
    const double dpi = output.plotOptions.dpi;
    // Written as a negation so that NaN, which fails both comparisons, is refused as well.
    if (!(dpi >= 36 && dpi <= 600)) {
        PrintError("elta-import: --dpi {}: use 36 to 600\n", line.output.plotOptions.dpi);
        return kExitUsage;
    }
    // Asks whether the option was given, not for its value, because the default resolution is
    // there in runs for SVG and PDF too.
    if (line.outputOptions.count("--dpi") > 0 && output.plotFormat != PlotFormat::Png) {
        PrintError("elta-import: --dpi applies to a PNG plan, not to .svg or .pdf\n");
        return kExitUsage;
    }
    return std::nullopt;
}

// The export's delimiter and its options.
std::optional<int> CheckExport(CommandLine& line) {
    OutputChoice& output = line.output;
    // Needs output.exportFormat to be set. The delimiter goes into the options first, because
    // CheckExportOptions then looks at them as a whole; its last argument tells whether the output
    // is a file.
    const auto character = exporting::DelimiterOf(line.delimiter);
    if (!character) {
        PrintError("elta-import: --delimiter {}: use , ; | : tab or space\n", line.delimiter);
        return kExitUsage;
    }
    output.exportOptions.delimiter = *character;
    if (const std::string problem = exporting::CheckExportOptions(*output.exportFormat, output.exportOptions,
                                                                  !line.outputPath.empty());
        !problem.empty()) {
        PrintError("elta-import: {}\n", problem);
        return kExitUsage;
    }
    return std::nullopt;
}

// The library of the GIS exports and the plan, for the outputs that need it, and its check of --crs.
std::optional<int> LoadLibraryFor(OutputChoice& output) {
    // Other outputs skip the library, so they work where it cannot be loaded.
    if (output.plot || (output.exportFormat && exporting::NeedsExportLibrary(*output.exportFormat))) {
        std::string error;
        output.library = LoadExportLibrary(error);
        if (output.library == nullptr) {
            PrintError("elta-import: cannot load the library of the GIS exports and the plan: {}\n", error);
            return kExitFailed;
        }
        // CheckOutputOptions has already refused --crs for outputs that do not take it. Without
        // one there is nothing to check.
        if (const std::string& crs = output.exportOptions.crs; !crs.empty()) {
            if (const std::string problem = output.library->checkCrs(crs); !problem.empty()) {
                PrintError("elta-import: --crs: {}\n", problem);
                return kExitUsage;
            }
        }
    }
    return std::nullopt;
}

} // namespace

// Reads the arguments into line without judging how they go together; that is left to
// CheckCommandLine, which has to be called next. A returned status means the run is over: after
// help or the version, or after a usage error.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line) {
    CLI::App app{
        "Imports Elta total-station recordings (R4, R5, REC500, M5) with the Elta import module and\n"
        "prints their records: stations, coordinate points and observations.",
        "elta-import"};
    app.footer(kFooter);
    AddOptions(app, line);
    const PageFlags pageFlags = AddPageOptions(app, line);
    const Commands commands = AddCommands(app, line.pageOptions);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 also throws for --help and --version, with exit code 0; exit() prints their text.
        // Real errors get the program's own wording and status instead.
        if (error.get_exit_code() == 0)
            return app.exit(error);
        PrintError("elta-import: {}\nRun with --help for more information.\n", error.what());
        return kExitUsage;
    }
    if (commands.help->parsed())
        return PrintFullHelp(app, commands);
    line.showSettings = commands.settings->parsed();
    line.output.plot = commands.plot->parsed();
    // Counts occurrences instead of comparing values, so an option given with its default value,
    // such as --dpi 150, is noticed too.
    for (const OutputOption& option : kOutputOptions)
        if (app.get_option(option.name)->count() > 0)
            line.outputOptions.insert(option.name);
    // Noted separately for the commands that write no records and have to refuse it.
    if (app.get_option("--output")->count() > 0)
        line.outputOptions.insert("--output");
    for (std::size_t k = 0; k < pageFlags.size(); ++k)
        line.pageOptions[k].given = pageFlags[k]->count() > 0;
    return std::nullopt;
}

// Needs the notes made by ParseCommandLine. The order matters: "-" is cleared before the checks
// that take an empty path for standard output, and the export format is known before its options
// are checked and the library is chosen.
std::optional<int> CheckCommandLine(CommandLine& line) {
    if (const std::optional<int> status = CheckDevice(line))
        return status;
    if (line.showSettings && !line.files.empty()) {
        PrintError("elta-import: settings takes no FILE\n");
        return kExitUsage;
    }
    // The settings command and --about print their own page: no output option applies to them.
    if ((line.showSettings || line.about) && !line.outputOptions.empty()) {
        PrintError("elta-import: {}: {} writes no records\n", *line.outputOptions.begin(),
                   line.showSettings ? "settings" : "--about");
        return kExitUsage;
    }
    // "-" names standard output, as it names standard input among the files.
    if (line.outputPath == "-")
        line.outputPath.clear();
    if (const std::optional<int> status = CheckOutputOptions(line))
        return status;
    if (!line.showSettings && !line.about && line.files.empty()) {
        PrintError("elta-import: no FILE given\nRun with --help for more information.\n");
        return kExitUsage;
    }
    // An empty path is passed on too and stands for standard output, which the message then names.
    if (const std::string* input = FindOutputAmongInputs(line.outputPath, line.files)) {
        PrintError("elta-import: {}: the output is the input file {}; nothing was read or written\n",
                   line.outputPath.empty() ? "stdout" : line.outputPath, *input);
        return kExitUsage;
    }
    OutputChoice& output = line.output;
    if (output.plot) {
        if (const std::optional<int> status = CheckPlot(line))
            return status;
    }
    // Gives no value for a format that is not an export; the export checks are then skipped.
    output.exportFormat = exporting::ExportFormatOf(output.format);
    if (output.exportFormat) {
        if (const std::optional<int> status = CheckExport(line))
            return status;
    }
    // Before the output is opened: a run that cannot write its format leaves no file behind.
    if (const std::optional<int> status = LoadLibraryFor(output))
        return status;
    // Derived from the choices made above, so it has to follow them.
    output.kind = OutputKindOf(output);
    // One reading of the clock serves the export and the plan, so their dates agree. The plan's
    // creation date joins both parts, as in 1970-01-02T00:00:00Z.
    SetRunTime(output.exportOptions);
    output.plotOptions.plan.date = output.exportOptions.date;
    output.plotOptions.createDate = output.exportOptions.date + "T" + output.exportOptions.time + "Z";
    return std::nullopt;
}

} // namespace cli
