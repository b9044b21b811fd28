// The writer of the run's output, chosen by the format: the table, CSV and JSON go out as the records
// come and the output holds them until it is complete; the exports and the plan need the whole
// survey, which is built as the records come.
#pragma once

#include "cli/command/Progress.h"
#include "cli/convert/Records.h"
#include "cli/export/Export.h"
#include "cli/output/JsonWriter.h"
#include "cli/output/Output.h"
#include "cli/output/OutputFile.h"
#include "cli/output/TableWriter.h"
#include "cli/plan/Plot.h"
#include "cli/plan/PlotFormat.h"

#include <optional>
#include <string>

namespace cli {

struct OutputChoice {
    std::string format = "table"; // table, csv, json, or the name of an export
    std::optional<exporting::ExportFormat> exportFormat;
    exporting::ExportOptions exportOptions;
    bool plot = false; // the plot command: the format is the output's extension
    PlotFormat plotFormat = PlotFormat::Png;
    PlotOptions plotOptions; // its progress is set by the writer
    // The library of the GIS exports and the plan, loaded by the check when the format needs it.
    const exporting::ExportLibrary* library = nullptr;
};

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
    std::optional<CCsvWriter> csv_;
    std::optional<CJsonWriter> json_;
    std::optional<CTableWriter> table_;
    std::optional<exporting::CSurveyBuilder> survey_;
};

} // namespace cli
