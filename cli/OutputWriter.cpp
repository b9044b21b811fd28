#include "OutputWriter.h"

#include "ErrorStream.h"
#include "ExitStatus.h"
#include "export/Library.h"

#include <fmt/format.h>

#include <algorithm>

namespace cli {
namespace {

// Hands each record to the writer with the name of its file.
template <class Writer> void WriteRecords(CRecordTarget& target, std::optional<Writer>& writer) {
    target.onRecord = [&writer, &target](const Record& record) {
        writer->Write(record, target.Files()[record.file].name);
    };
}

} // namespace

COutputWriter::COutputWriter(const OutputChoice& choice, COutputFile& output, const RunInfo& info)
    : choice_(choice), output_(output), info_(info) {}

bool COutputWriter::Open(CRecordTarget& target) {
    if (choice_.plot || choice_.exportFormat) {
        survey_.emplace();
        target.onRecord = [this](const Record& record) { survey_->Add(record); };
        return true;
    }
    if (choice_.format == "csv") {
        csv_.emplace(output_.Stream());
        WriteRecords(target, csv_);
    } else if (choice_.format == "json") {
        json_.emplace(output_.Stream(), info_);
        WriteRecords(target, json_);
    } else {
        table_.emplace();
        if (!table_->Open(output_.SpoolFolder())) {
            PrintError("elta-import: {}\n", table_->Error());
            return false;
        }
        WriteRecords(target, table_);
    }
    return true;
}

bool COutputWriter::Failed() { return output_.Failed() || (table_ && table_->Failed()); }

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
    const std::string writing = "writing " + output_.Name();
    const std::string built = "building the survey";
    const auto building = [&bar, &built](float percent) { bar.Update(built, percent); };
    if (Failed()) {
        // Commit below gives the cause.
    } else if (choice_.plot) {
        // cairo, libpng and the SVG writer write the file themselves, by its temporary name.
        bar.Show(built, 0);
        const exporting::Survey survey = survey_->Finish(target.Files(), building);
        bar.Clear();
        exporting::ReportDifferences(survey);
        PlotOptions options = choice_.plotOptions;
        const std::string drawing = "drawing " + output_.Name();
        options.progress = [&bar, &drawing](float percent) { bar.Update(drawing, percent); };
        bar.Show(drawing, 0);
        written = choice_.library->writePlot(output_.Path(), choice_.plotFormat, survey, options, writeError);
    } else if (choice_.exportFormat) {
        bar.Show(built, 0);
        // What a writer does not need is not kept for it.
        const exporting::Survey survey =
            survey_->Finish(target.Files(), building, exporting::WritesSetups(*choice_.exportFormat));
        bar.Clear();
        exporting::ReportDifferences(survey);
        exporting::ExportOptions options = choice_.exportOptions;
        options.progress = [&bar, &writing](float percent) { bar.Update(writing, percent); };
        bar.Show(writing, 0);
        // GeoJSON goes through the output's stream, which sees every failed write (GDAL's own
        // writes of it do not report them all). A GeoPackage is a database: GDAL
        // writes it by name, into the output's temporary file.
        const bool byName = *choice_.exportFormat == exporting::ExportFormat::GeoPackage;
        written =
            exporting::WriteExport(*choice_.exportFormat, survey, options, output_.Stream(),
                                   byName ? output_.Path() : std::string(), choice_.library, writeError);
    } else if (csv_) {
        csv_->Flush();
    } else if (json_) {
        json_->Finish(target);
    } else if (std::none_of(target.Files().begin(), target.Files().end(),
                            [](const FileResult& file) { return file.read; })) {
        // No file was read: no table, not even its header.
    } else {
        written = table_->Finish(output_.Stream(),
                                 [&bar, &writing](float percent) { bar.Update(writing, percent); });
    }
    bar.Clear();
    // A failed write of the stream is told with its cause by the output itself.
    const bool streamWritten = output_.CheckWrites();
    if (!writeError.empty() && streamWritten)
        PrintError("elta-import: {}: {}\n", output_.Name(), writeError);
    if (table_ && !table_->Error().empty()) {
        PrintError("elta-import: {}\n", table_->Error());
        written = false;
    }
    if (!written || !streamWritten || !output_.Commit(status)) {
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
