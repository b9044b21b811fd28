// The plan of a survey, drawn with cairo into SVG, PNG or PDF: X (north) up, a north arrow and a scale
// bar, stations as triangles, points as dots with their names, a line from each station to the points
// observed from it whose position the files hold, the file names as title.
#pragma once

#include "PlotFormat.h"
#include "export/Survey.h"

#include <string>

namespace cli {

// Where the plan puts the survey: a page of width by height (pixels for PNG, points otherwise) and the
// plan coordinates of a point given east and north.
struct PlanLayout {
    double width = 0, height = 0;
    double scale = 1;                       // page units per metre
    double originEast = 0, originNorth = 0; // the survey position at the page's (left, top) plan corner
    double left = 0, top = 0;               // page position of that corner
    double fontSize = 11;

    double PageX(double east) const { return left + (east - originEast) * scale; }
    double PageY(double north) const { return top + (originNorth - north) * scale; }
};

PlanLayout LayoutPlan(const exporting::Survey& survey);

// Returns false with the reason in error.
bool WritePlot(const std::string& path, PlotFormat format, const exporting::Survey& survey,
               std::string& error);

} // namespace cli
