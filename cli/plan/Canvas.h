// What the plan is drawn on: a page in points (1/72 inch), origin at the top left, y down. The SVG
// writer and the cairo surfaces (PNG, PDF) implement it, so every format shows the same plan. This
// header and the plan's drawing use no drawing library: the browser page builds them too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli::plan {

struct Colour {
    unsigned char r = 0, g = 0, b = 0;
    bool none = false; // no fill, or no stroke
};
constexpr Colour kNoColour{0, 0, 0, true};

struct Style {
    Colour fill = kNoColour;
    Colour stroke = kNoColour;
    double lineWidth = 0;
};

struct Point2 {
    double x = 0, y = 0;
};

struct Segment {
    Point2 from, to;
};

enum class Anchor { Start, Middle, End };

struct Font {
    double size = 8;
    bool bold = false;
};

class ICanvas {
public:
    virtual ~ICanvas() = default;
    virtual void Rect(double x, double y, double w, double h, const Style& style) = 0;
    virtual void Circle(double cx, double cy, double r, const Style& style) = 0;
    virtual void Polygon(const std::vector<Point2>& points, const Style& style) = 0;
    // Many lines of one style, as one path.
    virtual void Lines(const std::vector<Segment>& lines, Colour colour, double width) = 0;
    // text (UTF-8, valid) with its baseline at y; width is its advance as TextWidth measures it, which
    // the SVG gives as the text's length so that another font keeps to the same box.
    virtual void Text(double x, double y, const std::string& text, const Font& font, Anchor anchor,
                      Colour colour, double width) = 0;
    // What is drawn until PopClip shows only within the rectangle.
    virtual void PushClip(double x, double y, double w, double h) = 0;
    virtual void PopClip() = 0;
};

// The advance of text in DejaVu Sans (the font both outputs name), in points.
double TextWidth(const std::string& text, const Font& font);
// The part of a font's size above the baseline and below it, as DejaVu Sans has them.
constexpr double kAscent = 0.929;
constexpr double kDescent = 0.236;

// text with every byte that is not valid UTF-8 and every control character replaced by U+FFFD: what
// both an XML text and cairo accept.
std::string PrintableText(const std::string& text);

} // namespace cli::plan
