// The import of the files named on the command line, one ImportFiles call each: standard input
// copied into a file, each file's settings chosen from its content and handed to the module, the
// module's messages and progress shown as they come, and a report after each file.
#pragma once

#include "cli/command/PageOptions.h"
#include "cli/command/Progress.h"
#include "cli/convert/MessageText.h"
#include "cli/convert/Records.h"
#include "cli/input/InputFiles.h"
#include "cli/settings/FileSettings.h"
#include "cli/settings/SettingsStore.h"
#include <elta-import/Plugin.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace cli {

// What the settings file and the command line give; each file's own choices come on top. saved: what
// the plug-in held from the settings file, before the page options.
BaseSettings MakeBaseSettings(Plugin::IGroundBasedMIP& plugin, const CSettingsStore& store,
                              const CMemorySettings& saved, const PageOptions& options, bool deviceAuto);

class CImportRun {
public:
    CImportRun(Plugin::IGroundBasedMIP& plugin, const BaseSettings& base, CProgressBar& bar);
    CImportRun(const CImportRun&) = delete;
    CImportRun& operator=(const CImportRun&) = delete;

    CRecordTarget& Target() { return target_; }
    // Imports the files one after the other, until stopped() is true.
    void ImportFiles(const std::vector<std::string>& files, const std::function<bool()>& stopped);
    // The last line on stderr: files read, records and messages of the run.
    void PrintTotals(std::size_t fileCount) const;
    // 1 when a file could not be read or its import failed, 3 when one needed a hint, else 0.
    int ExitStatus() const;

private:
    void ImportFile(const std::string& file);
    void ReportFile(const FileSettings& chosen, const FileLook& look);

    Plugin::IGroundBasedMIP& plugin_;
    const BaseSettings base_;
    CProgressBar& bar_;
    CRecordTarget target_;
    CMessageLimit messageLimit_;
    CStdinCopy stdinCopy_;
    std::string barLabel_;
    std::size_t unknownFormat_ = 0; // in the file being imported
    bool allRead_ = true;
    bool gaveLittle_ = false;
};

} // namespace cli
