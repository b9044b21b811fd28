// The export formats of elta-import, chosen by name: what main needs to check the options and write.
#pragma once

#include "Survey.h"

#include <optional>
#include <ostream>
#include <string>

namespace cli::exporting {

enum class ExportFormat { Points, Dxf, LandXml, GeoPackage, GeoJson };

std::optional<ExportFormat> ExportFormatOf(const std::string& name);

struct ExportLibrary;

// Empty when the options suit the format, else the usage error to show. hasOutputPath: -o given. A
// --crs is checked for its form only: whether PROJ knows it is the library's check.
std::string CheckExportOptions(ExportFormat format, const ExportOptions& options, bool hasOutputPath);

// GeoPackage and GeoJSON are written by the library of the GIS exports.
bool NeedsExportLibrary(ExportFormat format);

// The format writes the setups and their observations (LandXML); the others write only the points,
// and their survey can do without the setups while it is written.
bool WritesSetups(ExportFormat format);

// Writes the survey: to out, or for the GeoPackage, which GDAL writes, to outputPath. library: the loaded
// library, for the formats that need it. Returns false with the reason in error. The differences of the
// survey are the caller's to report.
bool WriteExport(ExportFormat format, const Survey& survey, const ExportOptions& options, std::ostream& out,
                 const std::string& outputPath, const ExportLibrary* library, std::string& error);

// The delimiter a --delimiter text names: one character, or "tab" / "\t" / "space".
std::optional<char> DelimiterOf(const std::string& text);

} // namespace cli::exporting
