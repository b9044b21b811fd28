// The export formats of elta-import, chosen by name: what main needs to check the options and write.
#pragma once

#include "Survey.h"

#include <optional>
#include <ostream>
#include <string>

namespace cli::exporting {

enum class ExportFormat { Points, Dxf, LandXml, GeoPackage, GeoJson };

std::optional<ExportFormat> ExportFormatOf(const std::string& name);

// Empty when the options suit the format, else the usage error to show. hasOutputPath: -o given.
std::string CheckExportOptions(ExportFormat format, const ExportOptions& options, bool hasOutputPath);

// Writes the survey of the records: to out, or for the formats that GDAL writes to outputPath
// (when it is empty, GeoJSON is made in memory and goes to out). Returns false with the reason in error.
bool WriteExport(ExportFormat format, const std::vector<Record>& records,
                 const std::vector<FileResult>& files, const ExportOptions& options, std::ostream& out,
                 const std::string& outputPath, std::string& error);

// The delimiter a --delimiter text names: one character, or "tab" / "\t" / "space".
std::optional<char> DelimiterOf(const std::string& text);

} // namespace cli::exporting
