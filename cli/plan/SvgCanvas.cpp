/*
 * Writes the plan as an SVG document, straight to the stream while it is drawn. WriteSvgPlan runs
 * the whole order: the constructor writes the head, the plan calls the shape methods, and Finish
 * closes what is open and ends the document. Numbers go through Number and free text through
 * Escaped, which keeps the output well formed. Nothing here checks the stream; that is left to the
 * caller.
 */
#include "SvgCanvas.h"

#include "Plan.h"

#include <cmath>
#include <cstdio>

namespace cli::plan {
namespace {

void Hex(std::ostream& out, Colour colour) {
    // Room for '#', six hex digits and the terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.r, colour.g, colour.b);
    out << text;
}

} // namespace

CSvgCanvas::CSvgCanvas(std::ostream& out, double widthPt, double heightPt, const std::string& title)
    : out_(out) {
    // The size is in millimetres, the view box in points: 595.28 points wide becomes 210 mm, and
    // one drawing unit stays one point.
    constexpr double kMmPerPt = 25.4 / 72;
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
    Number(widthPt * kMmPerPt);
    out_ << "mm\" height=\"";
    Number(heightPt * kMmPerPt);
    out_ << "mm\" viewBox=\"0 0 ";
    Number(widthPt);
    out_ << ' ';
    Number(heightPt);
    out_ << "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n<title>";
    Escaped(PrintableText(title));
    out_ << "</title>\n";
}

// Two decimals of a point (0.0035 mm) are finer than any printer; a number that is not finite
// (a survey beyond the range of a double) is written as 0 rather than as text SVG does not know.
void CSvgCanvas::Number(double value) {
    if (!std::isfinite(value))
        value = 0;
    char text[40];
    int length = std::snprintf(text, sizeof text, "%.2f", value);
    // A finite double can need over 300 digits; one that does not fit the buffer becomes 0 rather
    // than a cut and wrong number.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) {
        out_ << '0';
        return;
    }
    // Two decimals are always present, so the zeros stop at the point at the latest: 12.50 becomes
    // 12.5, and 100.00 becomes "100." and then 100.
    while (length > 0 && text[length - 1] == '0')
        --length;
    if (length > 0 && text[length - 1] == '.')
        --length;
    text[length] = '\0';
    // A small negative such as -0.001 prints as -0.00 and is trimmed to -0.
    out_ << (std::string(text) == "-0" ? "0" : text);
}

// SVG fills with black by default, so "none" must be spelled out for the fill; the stroke is none
// by default and can be left out.
void CSvgCanvas::StyleAttributes(const Style& style) {
    out_ << " fill=\"";
    if (style.fill.none)
        out_ << "none";
    else
        Hex(out_, style.fill);
    out_ << '"';
    if (!style.stroke.none) {
        out_ << " stroke=\"";
        Hex(out_, style.stroke);
        out_ << "\" stroke-width=\"";
        Number(style.lineWidth);
        out_ << '"';
    }
}

// Replaces the markup characters one byte at a time; the bytes of UTF-8 sequences never equal them
// and pass unchanged.
void CSvgCanvas::Escaped(const std::string& text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out_ << "&amp;";
            break;
        case '<':
            out_ << "&lt;";
            break;
        case '>':
            out_ << "&gt;";
            break;
        case '"':
            out_ << "&quot;";
            break;
        default:
            out_ << c;
        }
    }
}

void CSvgCanvas::RectAttributes(double x, double y, double w, double h) {
    out_ << "x=\"";
    Number(x);
    out_ << "\" y=\"";
    Number(y);
    out_ << "\" width=\"";
    Number(w);
    out_ << "\" height=\"";
    Number(h);
    out_ << '"';
}

void CSvgCanvas::Rect(double x, double y, double w, double h, const Style& style) {
    out_ << "<rect ";
    RectAttributes(x, y, w, h);
    StyleAttributes(style);
    out_ << "/>\n";
}

void CSvgCanvas::Circle(double cx, double cy, double r, const Style& style) {
    out_ << "<circle cx=\"";
    Number(cx);
    out_ << "\" cy=\"";
    Number(cy);
    out_ << "\" r=\"";
    Number(r);
    out_ << '"';
    StyleAttributes(style);
    out_ << "/>\n";
}

void CSvgCanvas::Polygon(const std::vector<Point2>& points, const Style& style) {
    out_ << "<polygon points=\"";
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (k > 0)
            out_ << ' ';
        Number(points[k].x);
        out_ << ',';
        Number(points[k].y);
    }
    out_ << '"';
    StyleAttributes(style);
    out_ << "/>\n";
}

// All segments share one path element, each as its own move and line, which spares repeating the
// style.
void CSvgCanvas::Lines(const std::vector<Segment>& lines, Colour colour, double width) {
    if (lines.empty())
        return;
    out_ << "<path d=\"";
    for (const Segment& line : lines) {
        out_ << 'M';
        Number(line.from.x);
        out_ << ' ';
        Number(line.from.y);
        out_ << 'L';
        Number(line.to.x);
        out_ << ' ';
        Number(line.to.y);
    }
    out_ << '"';
    StyleAttributes({kNoColour, colour, width});
    out_ << "/>\n";
}

void CSvgCanvas::Text(double x, double y, const std::string& text, const Font& font, Anchor anchor,
                      Colour colour, double width) {
    out_ << "<text x=\"";
    Number(x);
    out_ << "\" y=\"";
    Number(y);
    out_ << "\" font-size=\"";
    Number(font.size);
    out_ << '"';
    if (font.bold)
        out_ << " font-weight=\"bold\"";
    if (anchor != Anchor::Start)
        out_ << " text-anchor=\"" << (anchor == Anchor::Middle ? "middle" : "end") << '"';
    // Makes the viewer fit the text to this width, even if it substitutes another font.
    if (width > 0) {
        out_ << " textLength=\"";
        Number(width);
        out_ << "\" lengthAdjust=\"spacingAndGlyphs\"";
    }
    out_ << " fill=\"";
    Hex(out_, colour);
    out_ << "\">";
    Escaped(PrintableText(text));
    out_ << "</text>\n";
}

void CSvgCanvas::PushClip(double x, double y, double w, double h) {
    // Counts up only, so each clip path gets an id of its own; open_ is the number of groups still
    // to be closed.
    ++clips_;
    out_ << "<clipPath id=\"c" << clips_ << "\"><rect ";
    RectAttributes(x, y, w, h);
    out_ << "/></clipPath>\n<g clip-path=\"url(#c" << clips_ << ")\">\n";
    ++open_;
}

void CSvgCanvas::PopClip() {
    // A surplus call writes nothing, as an unmatched end tag would break the document.
    if (open_ == 0)
        return;
    --open_;
    out_ << "</g>\n";
}

void CSvgCanvas::Finish() {
    while (open_ > 0)
        PopClip();
    out_ << "</svg>\n";
}

// Joins the file names with commas: a.dat and b.dat give "Plan: a.dat, b.dat".
std::string PlanTitle(const exporting::Survey& survey) {
    std::string files;
    for (const std::string& file : survey.files)
        files += (files.empty() ? "" : ", ") + file;
    return "Plan: " + (files.empty() ? std::string("no file") : files);
}

void WriteSvgPlan(std::ostream& out, const CPlan& plan, const std::string& title, const Progress& progress) {
    CSvgCanvas canvas(out, plan.Width(), plan.Height(), title);
    plan.Draw(canvas, progress);
    canvas.Finish();
}

} // namespace cli::plan
