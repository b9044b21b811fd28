// The command line of elta-import: its options, the parse with CLI11 and the checks of what was given.
#pragma once

#include "cli/command/PageOptions.h"
#include "cli/output/OutputWriter.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cli {

struct CommandLine {
    std::vector<std::string> files;
    std::string outputPath;
    std::string settingsPath;
    std::string modulePath;
    bool about = false;
    bool noProgress = false;
    bool showSettings = false; // the settings command
    bool deviceAuto = true;    // no --device, or --device auto
    // The options of the output that were given, by long name ("--crs"): the check refuses those that
    // the chosen output does not use.
    std::set<std::string> outputOptions;
    std::string delimiter = ","; // --delimiter as given; the check puts it into output.exportOptions
    std::string paper = "auto";  // --paper as given; the check puts it into output.plotOptions
    OutputChoice output;
    PageOptions pageOptions = MakePageOptions();
};

// Parses the arguments into line. The exit status when the run ends here: after --help or
// --version, or a usage error with its message.
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line);

// Checks the options against each other and completes line.output. The exit status after the
// message when they do not go together.
std::optional<int> CheckCommandLine(CommandLine& line);

} // namespace cli
