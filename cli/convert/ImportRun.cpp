/*
 * Takes the files through the plug-in one by one and tells the user on stderr how each went.
 * MakeBaseSettings merges the settings' sources once; for each file ImportFile then settles which
 * path to read, picks that file's settings, loads them into the plug-in and runs the import
 * between target_.BeginFile and target_.EndFile. The plug-in answers through target_, whose
 * callbacks print messages and move the bar, and ReportFile closes with a summary. The bar is
 * cleared before anything is printed after it may have been drawn. allRead_ and gaveLittle_ only
 * ever change away from their initial values, so ExitStatus speaks for the whole run.
 */
#include "cli/convert/ImportRun.h"

#include "cli/command/ErrorStream.h"
#include "cli/command/ExitStatus.h"
#include "cli/convert/HostText.h"
#include "cli/input/Detect.h"
#include "hostkit/FileList.h"

#include <fmt/format.h>

#include <exception>

namespace cli {
namespace {

std::string MessageLocation(const std::string& file, std::uint32_t line) {
    return line == 0 ? file : fmt::format("{}:{}", file, line);
}

const char* Plural(std::size_t count) { return count == 1 ? "" : "s"; }

} // namespace

// Values come from what the plug-in holds at the time of the call, so the page options must be
// applied to it before. The saved and commandLine flags record where each setting was given.
BaseSettings MakeBaseSettings(Plugin::IGroundBasedMIP& plugin, const CSettingsStore& store,
                              const CMemorySettings& saved, const PageOptions& options, bool deviceAuto) {
    BaseSettings base;
    base.deviceAuto = deviceAuto;
    CMemorySettings effective;
    plugin.SaveSettings(&effective);
    for (std::size_t k = 0; k < kSettingCount; ++k) {
        for (const auto& [key, value] : effective.values)
            if (key == kSettingNames[k])
                base.values[k] = value;
        base.saved[k] = store.Holds(kSettingNames[k]);
        base.commandLine[k] = options[k].given;
    }
    // With an automatic device only the device type goes back to the saved one; the other settings
    // keep the plug-in's present values.
    if (deviceAuto)
        for (const auto& [key, value] : saved.values)
            if (key == kSettingNames[kDeviceType])
                base.values[kDeviceType] = value;
    return base;
}

CImportRun::CImportRun(Plugin::IGroundBasedMIP& plugin, const BaseSettings& base, CProgressBar& bar)
    : plugin_(plugin), base_(base), bar_(bar) {
    // The callback captures this, so the object must stay where it was built. Unknown-format
    // messages are counted before the limit is asked: 25 of them leave unknownFormat_ at 25,
    // though only 20 are printed.
    target_.onMessage = [this](const Message& message) {
        if (IsUnknownFormatMessage(message.text))
            ++unknownFormat_;
        if (!messageLimit_.Admit(message.text))
            return;
        bar_.Clear();
        PrintError("{}: {}\n", MessageLocation(target_.Files()[message.file].name, message.line),
                   ShownText(message.text));
    };
    // The module reports progress for every line; with no bar to draw, those reports go nowhere.
    if (bar_.Enabled())
        target_.onProgress = [this](const std::string&, float percent) { bar_.Update(barLabel_, percent); };
}

void CImportRun::ImportFiles(const std::vector<std::string>& files, const std::function<bool()>& stopped) {
    // stopped() is asked between files only; a file once begun is imported to its end.
    for (std::size_t index = 0; index < files.size() && !stopped(); ++index) {
        const std::string& file = files[index];
        barLabel_ = files.size() > 1 ? fmt::format("{}/{} {}", index + 1, files.size(), file) : file;
        ImportFile(file);
    }
}

void CImportRun::ImportFile(const std::string& file) {
    // "-" is standard input; the module reads files by name. A named pipe is copied too:
    // the look at its content would take what the module then reads.
    CStdinCopy streamCopy;
    // A pipe's copy lives until this method returns, long enough for the later look at its
    // content; the copy of standard input belongs to the run.
    CStdinCopy* copy = file == "-" ? &stdinCopy_ : IsPipeFile(file) ? &streamCopy : nullptr;
    if (copy != nullptr && !(copy == &stdinCopy_ ? copy->Make() : copy->MakeOf(file))) {
        bar_.Clear();
        PrintError("elta-import: {}\n", copy->Error());
        // A failed copy still gets its entry in Files(), with the error, so the entry counts as
        // not read in the totals.
        target_.BeginFile(file);
        target_.EndFile(copy->Error());
        allRead_ = false;
        return;
    }
    const std::string& path = copy != nullptr ? copy->Path() : file;
    FileLook look;
    const bool looked = NeedsLook(base_);
    if (looked)
        look = LookAtFile(path);
    const FileSettings chosen = ChooseSettings(base_, look);
    CFileSettingsReader fileSettings(chosen);
    // The settings and pointKind must be in place before the import starts, since BeginPoint uses
    // pointKind for each point it opens.
    plugin_.LoadSettings(&fileSettings);
    target_.pointKind = chosen.values[kDeviceType] == kM5 ? RecordKind::Station : RecordKind::CoordinatePoint;
    unknownFormat_ = 0;
    target_.BeginFile(file);
    // One file name per ImportFiles call.
    hostkit::CFileList names({FileNameToUtf16(path)});
    std::string error;
    // An exception ends this file only; ImportFiles goes on with the next one, and the records
    // begun before it stay.
    try {
        plugin_.ImportFiles(&names, &target_);
    } catch (const std::exception& exception) {
        error = exception.what();
    } catch (...) {
        error = "unknown exception";
    }
    if (!error.empty()) {
        bar_.Clear();
        PrintError("elta-import: {}: the module ended the import of this file: {}\n",
                   MessageLocation(file, target_.CurrentLine()), error);
    } else if (!target_.Files().back().read) {
        // The module returned normally but never reported a progress of 100, which is how target_
        // knows that a file was opened.
        error = UnopenedFileError(path);
        bar_.Clear();
        PrintError("elta-import: {}: error: {}\n", file, error);
    }
    target_.EndFile(error);
    if (!error.empty() || !target_.Files().back().read)
        allRead_ = false;
    bar_.Clear();
    const FileResult& result = target_.Files().back();
    // A look skipped earlier is made up for when the file gave nothing but value records (0 of 0
    // included), held lines of unknown format or was read as kRec500.
    if (!looked && (result.records == result.valueRecords || unknownFormat_ > 0 ||
                    chosen.values[kDeviceType] == kRec500))
        look = LookAtFile(path); // only for the hint
    ReportFile(chosen, look);
}

// After a file: the messages held back, its summary line and, when it gave little, the hint.
void CImportRun::ReportFile(const FileSettings& chosen, const FileLook& look) {
    const FileResult& result = target_.Files().back();
    for (const std::string& line : messageLimit_.TakeSummary())
        PrintError("{}: {}\n", result.name, line);
    PrintError("{}: {}; {} record{}, {} message{}\n", result.name, DescribeSettings(chosen), result.records,
               Plural(result.records), result.messages, Plural(result.messages));
    // The first count leaves out values that came before any record: 7 records with 2 of values
    // give 5.
    const ImportCounts counts{result.records - result.valueRecords, unknownFormat_};
    // A file that failed gets no hint and leaves gaveLittle_ alone; its error has been shown
    // already.
    if (result.read && result.error.empty() && NeedsHint(look, chosen, counts)) {
        gaveLittle_ = true;
        PrintError("{}: hint: {}\n", result.name, Hint(look, chosen, counts));
    }
}

void CImportRun::PrintTotals(std::size_t fileCount) const {
    std::size_t read = 0;
    // A file counts as read only when it was opened and no error ended it, so one that broke off
    // halfway is left out, though its records are in the total.
    for (const FileResult& file : target_.Files())
        read += file.read && file.error.empty() ? 1 : 0;
    PrintError("elta-import: {} of {} file{} read, {} record{}, {} message{}\n", read, fileCount,
               Plural(fileCount), target_.RecordCount(), Plural(target_.RecordCount()),
               target_.Messages().size(), Plural(target_.Messages().size()));
}

// A failure outranks a hint: a run with both returns kExitFailed.
int CImportRun::ExitStatus() const { return !allRead_ ? kExitFailed : gaveLittle_ ? kExitLittle : kExitOk; }

} // namespace cli
