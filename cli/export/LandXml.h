// LandXML 1.2: Units (metres, decimal degrees), CgPoints ("northing easting elevation") and a Survey
// with an InstrumentSetup per setup and its RawObservations.
#pragma once

#include "Survey.h"

#include <ostream>

namespace cli::exporting {

void WriteLandXml(std::ostream& out, const Survey& survey, const ExportOptions& options);

} // namespace cli::exporting
