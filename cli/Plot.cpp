#include "Plot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace cli {

using exporting::PlanBounds;
using exporting::Survey;
using exporting::SurveyPoint;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMarginSide = 50;
constexpr double kMarginTop = 70;    // title and north arrow
constexpr double kMarginBottom = 80; // scale bar

// 1, 2 or 5 times a power of ten, at most value.
double RoundDown(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {5.0, 2.0, 1.0})
        if (step * power <= value)
            return step * power;
    return power;
}

std::string MetresText(double metres) {
    if (metres >= 1000)
        return fmt::format("{} km", metres / 1000);
    if (metres >= 1)
        return fmt::format("{} m", metres);
    return fmt::format("{} cm", metres * 100);
}

struct SurfaceCloser {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextCloser {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

struct Box {
    double x0, y0, x1, y1;
    bool Overlaps(const Box& other) const {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

// The labels placed so far, in a grid of cells, so that a test looks only at its neighbours.
class CLabelGrid {
public:
    explicit CLabelGrid(double cell) : cell_(cell) {}
    bool Free(const Box& box) const {
        for (const auto& [key, boxes] : Cells(box)) {
            (void)key;
            for (const Box* other : boxes)
                if (other->Overlaps(box))
                    return false;
        }
        return true;
    }
    void Add(const Box& box) {
        boxes_.push_back(std::make_unique<Box>(box));
        for (long cx = Index(box.x0); cx <= Index(box.x1); ++cx)
            for (long cy = Index(box.y0); cy <= Index(box.y1); ++cy)
                cells_[{cx, cy}].push_back(boxes_.back().get());
    }

private:
    // A position that is not a number (a survey wider than a double holds) or far off the page
    // gets a cell at the grid's edge rather than a conversion out of range.
    long Index(double v) const {
        const double cell = std::floor(v / cell_);
        if (std::isnan(cell))
            return 0;
        return static_cast<long>(std::clamp(cell, -kFarCell, kFarCell));
    }
    static constexpr double kFarCell = 1e9;
    std::vector<std::pair<std::pair<long, long>, std::vector<const Box*>>> Cells(const Box& box) const {
        std::vector<std::pair<std::pair<long, long>, std::vector<const Box*>>> found;
        for (long cx = Index(box.x0); cx <= Index(box.x1); ++cx)
            for (long cy = Index(box.y0); cy <= Index(box.y1); ++cy)
                if (const auto it = cells_.find({cx, cy}); it != cells_.end())
                    found.emplace_back(it->first, it->second);
        return found;
    }
    double cell_;
    std::vector<std::unique_ptr<Box>> boxes_;
    std::map<std::pair<long, long>, std::vector<const Box*>> cells_;
};

void DrawNorthArrow(cairo_t* cr, double x, double y, double size) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + size * 0.35, y + size);
    cairo_line_to(cr, x, y + size * 0.75);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x - size * 0.35, y + size);
    cairo_line_to(cr, x, y + size * 0.75);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size * 0.5);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "N", &extents);
    cairo_move_to(cr, x - extents.width / 2 - extents.x_bearing, y - 4);
    cairo_show_text(cr, "N");
}

void DrawScaleBar(cairo_t* cr, const PlanLayout& layout, double fontSize) {
    const double plotWidth = layout.width - 2 * kMarginSide;
    const double metres = RoundDown(plotWidth / 4 / layout.scale);
    const double length = metres * layout.scale;
    const double x = kMarginSide;
    const double y = layout.height - kMarginBottom / 2;
    const double h = 6;
    for (int part = 0; part < 4; ++part) {
        cairo_rectangle(cr, x + part * length / 4, y, length / 4, h);
        cairo_set_source_rgb(cr, part % 2 == 0 ? 0 : 1, part % 2 == 0 ? 0 : 1, part % 2 == 0 ? 0 : 1);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, fontSize);
    cairo_move_to(cr, x, y + h + fontSize + 3);
    cairo_show_text(cr, "0");
    const std::string text = MetresText(metres);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x + length - extents.width / 2, y + h + fontSize + 3);
    cairo_show_text(cr, text.c_str());
}

void Draw(cairo_t* cr, const Survey& survey, const PlanLayout& layout) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    std::string title;
    for (const std::string& file : survey.files)
        title += (title.empty() ? "" : ", ") + file;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 16);
    cairo_move_to(cr, kMarginSide, 32);
    cairo_show_text(cr, title.c_str());

    std::size_t stations = 0;
    for (const SurveyPoint& point : survey.points)
        stations += point.station ? 1 : 0;
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_move_to(cr, kMarginSide, 52);
    if (survey.points.empty()) {
        cairo_show_text(cr, "No point of this survey has coordinates: there is nothing to draw.");
        return;
    }
    const std::size_t others = survey.points.size() - stations;
    cairo_show_text(cr, fmt::format("{} point{}, {} station{}; X north up, Y east", others,
                                    others == 1 ? "" : "s", stations, stations == 1 ? "" : "s")
                            .c_str());
    DrawNorthArrow(cr, layout.width - kMarginSide / 2 - 10, 22, 36);
    DrawScaleBar(cr, layout, 11);

    // Sight lines first, under the marks.
    // Many lines would hide the points: the more there are, the lighter they are drawn.
    std::size_t lines = 0;
    for (const exporting::Setup& setup : survey.setups)
        lines += setup.observations.size();
    if (lines <= 50) {
        cairo_set_source_rgb(cr, 0.35, 0.5, 0.85);
        cairo_set_line_width(cr, 1);
    } else {
        cairo_set_source_rgb(cr, 0.72, 0.8, 0.95);
        cairo_set_line_width(cr, 0.5);
    }
    for (const exporting::Setup& setup : survey.setups) {
        if (setup.station == nullptr || !exporting::HasPosition(*setup.station))
            continue;
        const double sx = layout.PageX(*setup.station->Y());
        const double sy = layout.PageY(*setup.station->X());
        for (std::size_t o = 0; o < setup.observations.size(); ++o) {
            // The point the observation fixes, else the point of its name (a backsight to a known point).
            const std::size_t index = setup.sights[o].point;
            const SurveyPoint* target =
                index != exporting::kNoPoint ? &survey.points[index] : survey.Target(*setup.observations[o]);
            if (target == nullptr || target->record == setup.station)
                continue;
            cairo_move_to(cr, sx, sy);
            cairo_line_to(cr, layout.PageX(target->y), layout.PageY(target->x));
        }
    }
    cairo_stroke(cr);

    const double fontSize = layout.fontSize;
    const double dot = std::max(1.8, fontSize * 0.22);
    const double triangle = fontSize * 0.75;
    for (const SurveyPoint& point : survey.points) {
        const double x = layout.PageX(point.y);
        const double y = layout.PageY(point.x);
        if (point.station) {
            cairo_move_to(cr, x, y - triangle);
            cairo_line_to(cr, x + triangle * 0.87, y + triangle * 0.5);
            cairo_line_to(cr, x - triangle * 0.87, y + triangle * 0.5);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        } else {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_arc(cr, x, y, dot, 0, 2 * kPi);
            cairo_fill(cr);
        }
    }

    // Names: the first place around the mark that covers no other name and no mark: the four corners
    // next to it, then rings further out, where a thin line leads from the mark to its name. Where all
    // are taken, the upper right.
    CLabelGrid grid(fontSize * 4);
    for (const SurveyPoint& point : survey.points) {
        const double x = layout.PageX(point.y);
        const double y = layout.PageY(point.x);
        const double r = point.station ? triangle : dot;
        grid.Add({x - r, y - r, x + r, y + r});
    }
    cairo_set_font_size(cr, fontSize);
    for (const SurveyPoint& point : survey.points) {
        const std::string name(point.record->Name());
        if (name.empty())
            continue;
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               point.station ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, name.c_str(), &extents);
        const double x = layout.PageX(point.y);
        const double y = layout.PageY(point.x);
        const double gap = (point.station ? triangle : dot) + 2;
        const double w = extents.x_advance;
        const double h = fontSize * 0.8;
        // The box of a name whose nearest corner is (cx, cy), on the side of the mark it lies.
        const auto boxAt = [&](double cx, double cy) {
            const double x0 = cx >= x ? cx : cx - w;
            const double y0 = cy >= y ? cy : cy - h;
            return Box{x0, y0, x0 + w, y0 + h};
        };
        const Box corners[] = {boxAt(x + gap, y - gap), boxAt(x + gap, y + gap), boxAt(x - gap, y - gap),
                               boxAt(x - gap, y + gap)};
        Box chosen = corners[0];
        bool found = false, led = false;
        for (const Box& place : corners)
            if (!found && grid.Free(place)) {
                chosen = place;
                found = true;
            }
        for (int ring = 1; ring <= 6 && !found; ++ring) {
            const double distance = gap + ring * fontSize * 1.4;
            for (int step = 0; step < 12 && !found; ++step) {
                const double angle = kPi / 12 + step * kPi / 6;
                const Box place = boxAt(x + distance * std::cos(angle), y - distance * std::sin(angle));
                if (grid.Free(place)) {
                    chosen = place;
                    found = led = true;
                }
            }
        }
        grid.Add(chosen);
        if (led) {
            const double lx = std::clamp(x, chosen.x0, chosen.x1);
            const double ly = std::clamp(y, chosen.y0, chosen.y1);
            cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
            cairo_set_line_width(cr, 0.6);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, lx, ly);
            cairo_stroke(cr);
        }
        cairo_set_source_rgb(cr, point.station ? 0.6 : 0.15, point.station ? 0.05 : 0.15,
                             point.station ? 0.05 : 0.15);
        cairo_move_to(cr, chosen.x0, chosen.y1);
        cairo_show_text(cr, name.c_str());
    }
}

// A distance that neighbouring points of the survey typically have: the first quartile of the
// distances from each point to its nearest other point (a sample of the points in a large survey).
double TypicalSpacing(const Survey& survey) {
    const std::size_t count = survey.points.size();
    const std::size_t step = std::max<std::size_t>(1, count / 1500);
    std::vector<double> nearest;
    for (std::size_t i = 0; i < count; i += step) {
        const SurveyPoint& a = survey.points[i];
        double best = HUGE_VAL;
        for (std::size_t j = 0; j < count; ++j) {
            const SurveyPoint& b = survey.points[j];
            const double d = std::hypot(a.x - b.x, a.y - b.y);
            if (j != i && d > 0)
                best = std::min(best, d);
        }
        if (best < HUGE_VAL)
            nearest.push_back(best);
    }
    if (nearest.empty())
        return 0;
    std::nth_element(nearest.begin(), nearest.begin() + static_cast<long>(nearest.size() / 4), nearest.end());
    return nearest[nearest.size() / 4];
}

} // namespace

PlanLayout LayoutPlan(const Survey& survey) {
    PlanLayout layout;
    const PlanBounds bounds = exporting::BoundsOf(survey);
    const std::size_t count = survey.points.size();
    layout.fontSize = count > 300 ? 9 : 10;
    if (bounds.empty) {
        layout.width = 640;
        layout.height = 240;
        return layout;
    }
    double dEast = bounds.maxEast - bounds.minEast;
    double dNorth = bounds.maxNorth - bounds.minNorth;
    // A single place gets a window of 10 m, a line a square of some size around it.
    const double extent = std::max(dEast, dNorth) > 0 ? std::max(dEast, dNorth) : 10.0;
    dEast = std::max(dEast, extent * 0.2);
    dNorth = std::max(dNorth, extent * 0.2);
    // The scale puts most neighbours about a name apart, within a page that grows with the number of
    // points: names stay readable for ten points as for a thousand.
    const double maxSide = std::clamp(std::sqrt(static_cast<double>(count)) * 200.0, 1000.0, 4000.0);
    const double spacing = TypicalSpacing(survey);
    double side = spacing > 0 ? extent * layout.fontSize * 3.2 / spacing : 0;
    side = std::clamp(side, 600.0, maxSide);
    const double plotWidth = dEast >= dNorth ? side : side * dEast / dNorth;
    const double plotHeight = dNorth >= dEast ? side : side * dNorth / dEast;
    layout.scale = std::min(plotWidth / dEast, plotHeight / dNorth);
    // Room around the points for their marks and names.
    const double pad = layout.fontSize * 5;
    layout.width = std::max(plotWidth + 2 * pad, 480.0) + 2 * kMarginSide;
    layout.height = plotHeight + 2 * pad + kMarginTop + kMarginBottom;
    const double midEast = (bounds.minEast + bounds.maxEast) / 2;
    const double midNorth = (bounds.minNorth + bounds.maxNorth) / 2;
    layout.left = kMarginSide;
    layout.top = kMarginTop;
    layout.originEast = midEast - (layout.width - 2 * kMarginSide) / 2 / layout.scale;
    layout.originNorth = midNorth + (plotHeight / 2 + pad) / layout.scale;
    return layout;
}

bool WritePlot(const std::string& path, PlotFormat format, const Survey& survey, std::string& error) {
    const PlanLayout layout = LayoutPlan(survey);
    std::unique_ptr<cairo_surface_t, SurfaceCloser> surface;
    switch (format) {
    case PlotFormat::Svg:
        surface.reset(cairo_svg_surface_create(path.c_str(), layout.width, layout.height));
        break;
    case PlotFormat::Pdf:
        surface.reset(cairo_pdf_surface_create(path.c_str(), layout.width, layout.height));
        break;
    case PlotFormat::Png:
        surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                                 static_cast<int>(std::ceil(layout.width)),
                                                 static_cast<int>(std::ceil(layout.height))));
        break;
    }
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(cairo_surface_status(surface.get()));
        return false;
    }
    {
        std::unique_ptr<cairo_t, ContextCloser> cr(cairo_create(surface.get()));
        Draw(cr.get(), survey, layout);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            error = cairo_status_to_string(cairo_status(cr.get()));
            return false;
        }
    }
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (format == PlotFormat::Png)
        status = cairo_surface_write_to_png(surface.get(), path.c_str());
    cairo_surface_finish(surface.get());
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

} // namespace cli
