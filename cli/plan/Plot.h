// The plan of a survey (see plan/Plan.h) written as SVG by the plan's own writer, or as PNG or PDF
// through cairo, whose PDF texts can be searched.
#pragma once

#include "cli/export/Survey.h"
#include "cli/plan/Plan.h"
#include "cli/plan/PlotFormat.h"

#include <string>

namespace cli {

struct PlotOptions {
    plan::PlanOptions plan;
    double dpi = 150;       // PNG: pixels per inch of the paper
    std::string createDate; // PDF: the document's creation date, "YYYY-MM-DDTHH:MM:SS" (UTC)
    plan::Progress progress;
};

// Returns false with the reason in error.
bool WritePlot(const std::string& path, PlotFormat format, const exporting::Survey& survey,
               const PlotOptions& options, std::string& error);

} // namespace cli
