// The writer of the run's output, chosen once by its kind: the table, CSV and JSON go out as the records
// come and the output holds them until it is complete; the exports and the plan need the whole
// survey, which is built as the records come.
#pragma once

#include "cli/command/Progress.h"
#include "cli/convert/Records.h"
#include "cli/export/Export.h"
#include "cli/output/Output.h"
#include "cli/output/OutputFile.h"
#include "cli/plan/Plot.h"
#include "cli/plan/PlotFormat.h"

#include <memory>
#include <optional>
#include <string>

namespace cli {

enum class EOutputKind { Table, Csv, Json, Export, Plot };

struct OutputChoice {
    std::string format = "table";          // table, csv, json, or the name of an export, as given
    EOutputKind kind = EOutputKind::Table; // set with the format's check
    std::optional<exporting::ExportFormat> exportFormat;
    exporting::ExportOptions exportOptions;
    bool plot = false; // the plot command: the format is the output's extension
    PlotFormat plotFormat = PlotFormat::Png;
    PlotOptions plotOptions; // its progress is set by the writer
    // The library of the GIS exports and the plan, loaded by the check when the format needs it.
    const exporting::ExportLibrary* library = nullptr;
};

// The kind of writer the checked choice needs.
EOutputKind OutputKindOf(const OutputChoice& choice);

// One writer of the output: the records in, as they come, then the end.
class IRecordWriter {
public:
    virtual ~IRecordWriter() = default;
    virtual void Write(const Record& record, const std::string& fileName) = 0;
    // A write to the writer's own files has failed (those to the output are the output's to tell).
    virtual bool Failed() const = 0;
    // Writes what is left to the output once every file is done. False when it could not, with the
    // reason in error, which is told after the output's name.
    virtual bool Finish(const CRecordTarget& target, CProgressBar& bar, std::string& error) = 0;
    // What went wrong with the writer's own files, told as it is; empty when nothing did.
    virtual std::string Error() const = 0;
};

// The writer for choice.kind, writing to output; empty, with the reason in error, when it could not
// be made.
std::unique_ptr<IRecordWriter> MakeRecordWriter(const OutputChoice& choice, COutputFile& output,
                                                const RunInfo& info, std::string& error);

// The run's output: its writer fed record by record, and the output committed at the end.
class COutputWriter {
public:
    COutputWriter(const OutputChoice& choice, COutputFile& output, const RunInfo& info);
    COutputWriter(const COutputWriter&) = delete;
    COutputWriter& operator=(const COutputWriter&) = delete;

    // Makes the writer and has the target hand it the records as they come; false after the message.
    // The target must not outlive this writer.
    bool Open(CRecordTarget& target);
    // A write has failed, to the output or to a spool: the run stops importing.
    bool Failed();
    // Writes what is left, then commits the output; status is the run's exit status so far. A file
    // output is committed only when it is kExitOk, else left as it was (with a word, and true). False
    // after the messages when the output could not be written; the earlier output then unchanged.
    bool Finish(const CRecordTarget& target, CProgressBar& bar, int status);

private:
    const OutputChoice choice_;
    COutputFile& output_;
    const RunInfo info_;
    std::unique_ptr<IRecordWriter> writer_;
};

} // namespace cli
