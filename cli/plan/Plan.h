// The plan of a survey on ISO A paper: X (north) up, at a standard scale that fits the page, with a
// coordinate grid, the points as small marks, names only where they overlap nothing, a shade by the
// number of points where marks would crowd, the sight lines from the stations, a north arrow, and a
// title block with the files, the date, the counts, a legend, the scale and a scale bar.
//
// The plan is worked out once and then drawn on any canvas: the SVG writer and cairo's surfaces show
// the same page. It uses no drawing library.
#pragma once

#include "Canvas.h"
#include "cli/export/Survey.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace cli::plan {

enum class Orientation { Auto, Portrait, Landscape };

struct PlanOptions {
    // 0 A4, 1 A3, 2 A2, 3 A1, 4 A0; -1: the smallest from A4 on whose scale leaves neighbouring points
    // room for their names, A0 at most.
    int paper = -1;
    Orientation orientation = Orientation::Auto; // Auto: the one with the larger scale
    std::string date;                            // for the title block, "YYYY-MM-DD"
};

// "auto", "a4" to "a0", each A size also with "-portrait" or "-landscape"; false for anything else.
bool ParsePaper(const std::string& text, PlanOptions& options);

// A name's box on the page, in points.
struct LabelBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string text;
    bool Overlaps(const LabelBox& other) const {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

// Percent of the work done.
using Progress = std::function<void(float percent)>;

// The boxes placed so far, by cells of the map (Plan.cpp).
class CBoxGrid;

class CPlan {
public:
    // progress, when given, hears of the layout's work from 0 to 40%.
    CPlan(const exporting::Survey& survey, const PlanOptions& options, const Progress& progress = {});

    // The page in points.
    double Width() const { return pageW_; }
    double Height() const { return pageH_; }
    std::string PaperName() const; // "A3 landscape"
    // 1:denominator; 0 when nothing is drawn.
    double ScaleDenominator() const { return scale_; }
    double GridStep() const { return gridStep_; } // metres
    // The map's rectangle, where the survey is drawn.
    LabelBox MapBox() const { return {mapX0_, mapY0_, mapX1_, mapY1_, {}}; }
    double PageX(double east) const { return centreX_ + (east - centreEast_) * ptPerMetre_; }
    double PageY(double north) const { return centreY_ - (north - centreNorth_) * ptPerMetre_; }
    // The points' names as placed: no two overlap.
    const std::vector<LabelBox>& Labels() const { return labelBoxes_; }
    std::size_t MarkCount() const { return marks_.size(); } // points drawn as marks of their own
    bool Shaded() const { return !shade_.empty(); }         // some points drawn as a shade

    // Draws the page; progress, when given, goes from `from` to `to` percent.
    void Draw(ICanvas& canvas, const Progress& progress = {}, float from = 40, float to = 100) const;

private:
    enum class MarkKind : std::uint8_t { Point, Computed, Station };
    struct Mark {
        double x, y;
        MarkKind kind;
        std::size_t point; // in the survey's points
    };
    struct Label {
        double x, baseline, width;
        Font font;
        std::string text;
        bool led; // far from its mark, with a line to it
        Point2 from, to;
    };
    struct ShadeRun {
        double x, y, w;
        std::uint8_t level;
    };

    void ChoosePage(const exporting::Survey& survey, const PlanOptions& options);
    void LayOutPage();
    // The points as marks, or as shade where they crowd, and the sight lines.
    void Classify(const exporting::Survey& survey);
    // Fills crowded_; false when no cell is crowded.
    bool FindCrowds(const exporting::Survey& survey);
    void PlaceMarks(const exporting::Survey& survey, bool anyCrowded);
    void MergeShade(const std::vector<std::uint32_t>& shade, long shadeColumns);
    void PlaceSightLines(const exporting::Survey& survey);
    // The crowd cell of a page position, -1 off the map.
    long CrowdCell(double x, double y) const;
    void PlaceGrid();
    void PlaceLabels(const exporting::Survey& survey, const Progress& progress);
    void ReserveBoxes(CBoxGrid& grid);
    void PlaceLabel(CBoxGrid& grid, const exporting::SurveyPoint& point, const Mark& mark);
    static LabelBox BoxOf(const Label& label);
    bool Crowded(const LabelBox& box) const; // the box touches a crowded cell or leaves the map
    bool InsideMap(const LabelBox& box) const;
    void DrawMark(ICanvas& canvas, MarkKind kind, double x, double y) const;
    void DrawMarks(ICanvas& canvas, const std::function<void(double)>& report) const;
    void DrawLabels(ICanvas& canvas, const std::function<void(double)>& report) const;
    void DrawTitleBlock(ICanvas& canvas) const;
    void DrawSurveyColumn(ICanvas& canvas, double x0, double x1) const;
    void DrawLegend(ICanvas& canvas, double x0, double x1) const;
    void DrawScale(ICanvas& canvas, double x0, double x1) const;
    void DrawNorthArrow(ICanvas& canvas) const;
    double PointRadius(MarkKind kind) const;
    bool OnPage(Point2 p) const;

    // Page, frame and map, points.
    double pageW_ = 0, pageH_ = 0;
    int paper_ = 0;
    bool landscape_ = true;
    double frameX0_ = 0, frameY0_ = 0, frameX1_ = 0, frameY1_ = 0;
    double mapX0_ = 0, mapY0_ = 0, mapX1_ = 0, mapY1_ = 0;
    double titleY0_ = 0;
    // Survey to page.
    double scale_ = 0, ptPerMetre_ = 0, gridStep_ = 0;
    double centreEast_ = 0, centreNorth_ = 0, centreX_ = 0, centreY_ = 0;

    std::vector<Mark> marks_;
    std::vector<ShadeRun> shade_;
    double shadeCell_ = 0;
    std::vector<Segment> sightLines_;
    std::size_t sightLineCount_ = 0; // also when too many to draw
    std::vector<Segment> gridLines_;
    std::vector<Label> gridLabels_;
    std::vector<Label> labels_;
    std::vector<LabelBox> labelBoxes_;
    // Crowded cells of the map (marks drawn as a shade there), by row, shadeCell_ * kCrowdCells wide.
    std::vector<std::uint8_t> crowded_;
    long crowdColumns_ = 0, crowdRows_ = 0;

    std::string files_;
    std::string date_;
    std::size_t points_ = 0, stations_ = 0, computed_ = 0;
    std::size_t plain_ = 0; // neither station nor computed
    bool empty_ = true;
};

// The document title of a plan: "Plan: " and the files.
std::string PlanTitle(const exporting::Survey& survey);

// The plan as SVG to out, as `elta-import plot -o plan.svg` writes it; progress from 40 to 100%.
void WriteSvgPlan(std::ostream& out, const CPlan& plan, const std::string& title,
                  const Progress& progress = {});

} // namespace cli::plan
