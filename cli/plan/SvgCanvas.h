// The plan as SVG, written as it is drawn: texts are <text> elements, so that they can be searched
// and selected, and the page is paper size in millimetres with a view box in points.
#pragma once

#include "Canvas.h"

#include <ostream>
#include <string>

namespace cli::plan {

class CSvgCanvas final : public ICanvas {
public:
    // Writes the document's start; title is the document's <title>.
    CSvgCanvas(std::ostream& out, double widthPt, double heightPt, const std::string& title);
    CSvgCanvas(const CSvgCanvas&) = delete;
    CSvgCanvas& operator=(const CSvgCanvas&) = delete;

    void Rect(double x, double y, double w, double h, const Style& style) override;
    void Circle(double cx, double cy, double r, const Style& style) override;
    void Polygon(const std::vector<Point2>& points, const Style& style) override;
    void Lines(const std::vector<Segment>& lines, Colour colour, double width) override;
    void Text(double x, double y, const std::string& text, const Font& font, Anchor anchor, Colour colour,
              double width) override;
    void PushClip(double x, double y, double w, double h) override;
    void PopClip() override;
    // Writes the document's end.
    void Finish();

private:
    void Number(double value);
    // x="…" y="…" width="…" height="…" of a rectangle.
    void RectAttributes(double x, double y, double w, double h);
    void StyleAttributes(const Style& style);
    void Escaped(const std::string& text);
    std::ostream& out_;
    int clips_ = 0;
    int open_ = 0;
};

} // namespace cli::plan
