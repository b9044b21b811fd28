#include "cli/output/OutputWriter.h"

#include "cli/command/ErrorStream.h"
#include "cli/command/ExitStatus.h"
#include "cli/export/Library.h"
#include "cli/export/TextBuffer.h"
#include "cli/output/CsvWriter.h"
#include "cli/output/JsonWriter.h"
#include "cli/output/TableWriter.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace cli {
namespace {

class CCsvOutput final : public IRecordWriter {
public:
    explicit CCsvOutput(COutputFile& output) : csv_(output.Stream()) {}
    void Write(const Record& record, const std::string& fileName) override { csv_.Write(record, fileName); }
    bool Failed() const override { return false; }
    bool Finish(const CRecordTarget&, CProgressBar&, std::string&) override {
        csv_.Flush();
        return true;
    }
    std::string Error() const override { return {}; }

private:
    CCsvWriter csv_;
};

class CJsonOutput final : public IRecordWriter {
public:
    CJsonOutput(COutputFile& output, const RunInfo& info) : json_(output.Stream(), info) {}
    void Write(const Record& record, const std::string& fileName) override { json_.Write(record, fileName); }
    bool Failed() const override { return false; }
    bool Finish(const CRecordTarget& target, CProgressBar&, std::string&) override {
        json_.Finish(target);
        return true;
    }
    std::string Error() const override { return {}; }

private:
    CJsonWriter json_;
};

// The table through its spool, which Open makes in the output's folder.
class CTableOutput final : public IRecordWriter {
public:
    explicit CTableOutput(COutputFile& output) : output_(output) {}
    bool Open() { return table_.Open(output_.SpoolFolder()); }
    void Write(const Record& record, const std::string& fileName) override { table_.Write(record, fileName); }
    bool Failed() const override { return table_.Failed(); }
    bool Finish(const CRecordTarget& target, CProgressBar& bar, std::string&) override {
        // No file was read: no table, not even its header.
        if (std::none_of(target.Files().begin(), target.Files().end(),
                         [](const FileResult& file) { return file.read; }))
            return true;
        const std::string writing = "writing " + output_.Name();
        return table_.Finish(output_.Stream(),
                             [&bar, &writing](float percent) { bar.Update(writing, percent); });
    }
    std::string Error() const override { return table_.Error(); }

private:
    COutputFile& output_;
    CTableWriter table_;
};

// The exports and the plan: the survey built as the records come, written once it is whole.
class CSurveyOutput : public IRecordWriter {
public:
    void Write(const Record& record, const std::string&) override { builder_.Add(record); }
    bool Failed() const override { return false; }
    std::string Error() const override { return {}; }

protected:
    // withSetups: whether the writer reads the setups; what it does not need is not kept for it.
    exporting::Survey BuildSurvey(const CRecordTarget& target, CProgressBar& bar, bool withSetups = true) {
        const std::string built = "building the survey";
        bar.Show(built, 0);
        exporting::Survey survey = builder_.Finish(
            target.Files(), [&bar, &built](float percent) { bar.Update(built, percent); }, withSetups);
        bar.Clear();
        exporting::ReportDifferences(survey);
        return survey;
    }

private:
    exporting::CSurveyBuilder builder_;
};

class CExportOutput final : public CSurveyOutput {
public:
    CExportOutput(const OutputChoice& choice, COutputFile& output) : choice_(choice), output_(output) {}
    CExportOutput(const CExportOutput&) = delete;
    CExportOutput& operator=(const CExportOutput&) = delete;
    ~CExportOutput() override {
        if (freeing_.joinable())
            freeing_.join();
    }
    bool Finish(const CRecordTarget& target, CProgressBar& bar, std::string& error) override {
        const exporting::ExportFormat format = *choice_.exportFormat;
        exporting::Survey survey = BuildSurvey(target, bar, exporting::WritesSetups(format));
        const bool written = WriteSurvey(format, survey, bar, error);
        // A large survey takes a while to free: that is done while the output is committed.
        if (exporting::FormatThreads() > 1) {
            try {
                freeing_ = std::thread([freed = std::move(survey)] {});
            } catch (const std::system_error&) {
            }
        }
        return written;
    }

private:
    bool WriteSurvey(exporting::ExportFormat format, const exporting::Survey& survey, CProgressBar& bar,
                     std::string& error) {
        const std::string writing = "writing " + output_.Name();
        exporting::ExportOptions options = choice_.exportOptions;
        options.progress = [&bar, &writing](float percent) { bar.Update(writing, percent); };
        bar.Show(writing, 0);
        // GeoJSON goes through the output's stream, which sees every failed write (GDAL's own
        // writes of it do not report them all). A GeoPackage is a database: GDAL
        // writes it by name, into the output's temporary file.
        const bool byName = format == exporting::ExportFormat::GeoPackage;
        return exporting::WriteExport(format, survey, options, output_.Stream(),
                                      byName ? output_.Path() : std::string(), choice_.library, error);
    }

    const OutputChoice& choice_;
    COutputFile& output_;
    std::thread freeing_;
};

// cairo, libpng and the SVG writer write the file themselves, by its temporary name.
class CPlotOutput final : public CSurveyOutput {
public:
    CPlotOutput(const OutputChoice& choice, COutputFile& output) : choice_(choice), output_(output) {}
    bool Finish(const CRecordTarget& target, CProgressBar& bar, std::string& error) override {
        const exporting::Survey survey = BuildSurvey(target, bar);
        PlotOptions options = choice_.plotOptions;
        const std::string drawing = "drawing " + output_.Name();
        options.progress = [&bar, &drawing](float percent) { bar.Update(drawing, percent); };
        bar.Show(drawing, 0);
        return choice_.library->writePlot(output_.Path(), choice_.plotFormat, survey, options, error);
    }

private:
    const OutputChoice& choice_;
    COutputFile& output_;
};

} // namespace

EOutputKind OutputKindOf(const OutputChoice& choice) {
    if (choice.plot)
        return EOutputKind::Plot;
    if (choice.exportFormat)
        return EOutputKind::Export;
    if (choice.format == "csv")
        return EOutputKind::Csv;
    if (choice.format == "json")
        return EOutputKind::Json;
    return EOutputKind::Table;
}

std::unique_ptr<IRecordWriter> MakeRecordWriter(const OutputChoice& choice, COutputFile& output,
                                                const RunInfo& info, std::string& error) {
    switch (choice.kind) {
    case EOutputKind::Csv:
        return std::make_unique<CCsvOutput>(output);
    case EOutputKind::Json:
        return std::make_unique<CJsonOutput>(output, info);
    case EOutputKind::Export:
        return std::make_unique<CExportOutput>(choice, output);
    case EOutputKind::Plot:
        return std::make_unique<CPlotOutput>(choice, output);
    case EOutputKind::Table:
        break;
    }
    auto table = std::make_unique<CTableOutput>(output);
    if (!table->Open()) {
        error = table->Error();
        return nullptr;
    }
    return table;
}

COutputWriter::COutputWriter(const OutputChoice& choice, COutputFile& output, const RunInfo& info)
    : choice_(choice), output_(output), info_(info) {}

bool COutputWriter::Open(CRecordTarget& target) {
    std::string error;
    writer_ = MakeRecordWriter(choice_, output_, info_, error);
    if (!writer_) {
        PrintError("elta-import: {}\n", error);
        return false;
    }
    // Each record with the name of its file.
    target.onRecord = [this, &target](const Record& record) {
        writer_->Write(record, target.Files()[record.file].name);
    };
    return true;
}

bool COutputWriter::Failed() { return output_.Failed() || (writer_ && writer_->Failed()); }

bool COutputWriter::Finish(const CRecordTarget& target, CProgressBar& bar, int status) {
    // A file is made or replaced only by a run that ended well; after any other the folder holds
    // what it held before, so that the file's presence says what the status says.
    if (status != kExitOk && output_.ReplacedAtEnd()) {
        bar.Clear();
        PrintError("elta-import: {} {}: {}\n", output_.Name(),
                   output_.Replaces() ? "is unchanged" : "was not written",
                   status == kExitLittle ? "a file needed a hint" : "not every file was read");
        return true;
    }
    bool written = true;
    std::string writeError;
    // After a failed write Commit below gives the cause.
    if (!Failed())
        written = writer_->Finish(target, bar, writeError);
    bar.Clear();
    // A failed write of the stream is told with its cause by the output itself.
    const bool streamWritten = output_.CheckWrites();
    if (!writeError.empty() && streamWritten)
        PrintError("elta-import: {}: {}\n", output_.Name(), writeError);
    if (const std::string own = writer_->Error(); !own.empty()) {
        PrintError("elta-import: {}\n", own);
        written = false;
    }
    const bool committed = written && streamWritten && output_.Commit(status);
    // The writer's threads end here: a stop signal from now on ends the program at once.
    writer_.reset();
    if (!committed) {
        if (!output_.Error().empty())
            PrintError("elta-import: {}\n", output_.Error());
        if (output_.ReplacedAtEnd())
            PrintError("elta-import: {} {}\n", output_.Name(),
                       output_.Replaces() ? "is unchanged" : "was not written");
        return false;
    }
    return true;
}

} // namespace cli
