#include "OutputWriter.h"

#include "export/Library.h"

#include <fmt/format.h>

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
    if (choice_.plot || choice_.exportFormat)
        return true;
    if (choice_.format == "csv") {
        csv_.emplace(output_.Stream());
        WriteRecords(target, csv_);
    } else if (choice_.format == "json") {
        json_.emplace(output_.Stream(), info_);
        WriteRecords(target, json_);
    } else {
        table_.emplace();
        if (!table_->Open(output_.SpoolFolder())) {
            fmt::print(stderr, "elta-import: {}\n", table_->Error());
            return false;
        }
        WriteRecords(target, table_);
    }
    return true;
}

bool COutputWriter::Failed() { return output_.Failed() || (table_ && table_->Failed()); }

bool COutputWriter::Finish(const CRecordTarget& target, CProgressBar& bar) {
    bool written = true;
    std::string writeError;
    if (Failed()) {
        // Commit below gives the cause.
    } else if (choice_.plot) {
        // cairo and GDAL write the file themselves, by its temporary name.
        const exporting::Survey survey = exporting::BuildSurvey(target.Records(), target.Files());
        exporting::ReportDifferences(survey);
        written = choice_.library->writePlot(output_.Path(), choice_.plotFormat, survey, writeError);
    } else if (choice_.exportFormat) {
        // GDAL writes by name only the output's own temporary file: GeoJSON for standard output, a
        // device or a pipe goes through the stream, which holds it and sees its write failures. A
        // GeoPackage is a database and needs a file.
        const bool byName =
            output_.ReplacedAtEnd() || *choice_.exportFormat == exporting::ExportFormat::GeoPackage;
        written = exporting::WriteExport(
            *choice_.exportFormat, target.Records(), target.Files(), choice_.exportOptions, output_.Stream(),
            byName ? output_.Path() : std::string(), choice_.library, writeError);
    } else if (csv_) {
        csv_->Flush();
    } else if (json_) {
        json_->Finish(target);
    } else {
        const std::string label = "writing " + output_.Name();
        written =
            table_->Finish(output_.Stream(), [&bar, &label](float percent) { bar.Update(label, percent); });
    }
    bar.Clear();
    if (!writeError.empty())
        fmt::print(stderr, "elta-import: {}: {}\n", output_.Name(), writeError);
    if (table_ && !table_->Error().empty()) {
        fmt::print(stderr, "elta-import: {}\n", table_->Error());
        written = false;
    }
    if (!written || !output_.Commit()) {
        if (!output_.Error().empty())
            fmt::print(stderr, "elta-import: {}\n", output_.Error());
        if (output_.ReplacedAtEnd())
            fmt::print(stderr, "elta-import: {} is unchanged\n", output_.Name());
        return false;
    }
    return true;
}

} // namespace cli
