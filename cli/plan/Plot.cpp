/*
 * Draws a survey's plan into a file as SVG, PDF or PNG. WritePlot builds the plan once and hands
 * it to the writer for the format; the SVG writer streams it as text, while the other two let the
 * plan draw itself on CCairoCanvas, which turns each shape into cairo calls. A PDF takes one pass
 * over an unbounded canvas. A PNG repeats the drawing for each band of rows, converts the pixels
 * and passes them to CPngFile, which must be opened, given its rows from the top down and then
 * closed. Failures come back as false with a text in error.
 */
#include "cli/plan/Plot.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace cli {

using exporting::Survey;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct SurfaceCloser {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextCloser {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
// Drops the result of fclose, so it suits only the paths that have already failed; CPngFile::Close
// takes the file out of its pointer and checks that result itself.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceCloser>;
using Context = std::unique_ptr<cairo_t, ContextCloser>;

// The plan's canvas on a cairo context in points. visible, when set, is the part of the page that
// the surface holds (a band of a PNG): what lies wholly outside it is not drawn at all.
class CCairoCanvas final : public plan::ICanvas {
public:
    CCairoCanvas(cairo_t* cr, double visibleTop, double visibleBottom)
        : cr_(cr), top_(visibleTop), bottom_(visibleBottom) {
        // Round joins keep sharp polygon corners from growing long mitre spikes.
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    }

    void Rect(double x, double y, double w, double h, const plan::Style& style) override {
        if (Hidden(y, y + h))
            return;
        cairo_rectangle(cr_, x, y, w, h);
        Paint(style);
    }
    void Circle(double cx, double cy, double r, const plan::Style& style) override {
        if (Hidden(cy - r, cy + r))
            return;
        // cairo_arc draws a line from the current point to the start of the arc if there is one; a
        // new sub-path rules that out.
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, cx, cy, r, 0, 2 * kPi);
        Paint(style);
    }
    void Polygon(const std::vector<plan::Point2>& points, const plan::Style& style) override {
        // The extent below starts from points[0], which an empty list does not have.
        if (points.empty())
            return;
        double y0 = points[0].y, y1 = points[0].y;
        for (const plan::Point2& p : points) {
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        if (Hidden(y0, y1))
            return;
        cairo_move_to(cr_, points[0].x, points[0].y);
        for (std::size_t k = 1; k < points.size(); ++k)
            cairo_line_to(cr_, points[k].x, points[k].y);
        // Closing joins the last point to the first, so that the outline is stroked on that side
        // too.
        cairo_close_path(cr_);
        Paint(style);
    }
    // Gathers the visible segments into one path and strokes them once, as they share colour and
    // width.
    void Lines(const std::vector<plan::Segment>& lines, plan::Colour colour, double width) override {
        bool any = false;
        for (const plan::Segment& line : lines) {
            if (Hidden(std::min(line.from.y, line.to.y), std::max(line.from.y, line.to.y)))
                continue;
            cairo_move_to(cr_, line.from.x, line.from.y);
            cairo_line_to(cr_, line.to.x, line.to.y);
            any = true;
        }
        if (any)
            Paint({plan::kNoColour, colour, width});
    }
    void Text(double x, double y, const std::string& text, const plan::Font& font, plan::Anchor anchor,
              plan::Colour colour, double width) override {
        // y is the baseline, so one font size above and below is a generous bound for the glyphs.
        if (Hidden(y - font.size, y + font.size))
            return;
        const std::string shown = plan::PrintableText(text);
        // Without a given width the plan's own estimate places the text. The width only shifts the
        // start here and never stretches the glyphs: at x = 100 and width 30, Middle starts at 85
        // and End at 70.
        if (width <= 0)
            width = plan::TextWidth(shown, font);
        cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, font.size);
        const double start = anchor == plan::Anchor::Start    ? x
                             : anchor == plan::Anchor::Middle ? x - width / 2
                                                              : x - width;
        SetColour(colour);
        cairo_move_to(cr_, start, y);
        cairo_show_text(cr_, shown.c_str());
        // cairo_show_text leaves the current point behind the last glyph; clearing it gives the
        // next shape an empty path.
        cairo_new_path(cr_);
    }
    void PushClip(double x, double y, double w, double h) override {
        // Saves the whole graphics state, since a cairo clip can only be narrowed; PopClip gets
        // the wider one back by restoring. The calls must pair up: a restore without a save puts
        // the context in an error state, which the writers report after drawing.
        cairo_save(cr_);
        cairo_rectangle(cr_, x, y, w, h);
        cairo_clip(cr_);
    }
    void PopClip() override { cairo_restore(cr_); }

private:
    // The 2 points of slack keep shapes whose line width reaches into the band though their
    // geometry lies just outside. With infinite bounds, as for a PDF, neither comparison holds and
    // nothing is hidden.
    bool Hidden(double y0, double y1) const { return y1 < top_ - 2 || y0 > bottom_ + 2; }
    void SetColour(plan::Colour c) { cairo_set_source_rgb(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0); }
    // Consumes the current path: fill first, then the stroke on top, so that the fill does not
    // cover the inner half of the line. cairo_fill would clear the path, hence the preserving call
    // when a stroke follows.
    void Paint(const plan::Style& style) {
        if (!style.fill.none) {
            SetColour(style.fill);
            if (style.stroke.none)
                cairo_fill(cr_);
            else
                cairo_fill_preserve(cr_);
        }
        if (!style.stroke.none) {
            SetColour(style.stroke);
            cairo_set_line_width(cr_, style.lineWidth);
            cairo_stroke(cr_);
        }
        // With neither fill nor stroke the path is still there and would become part of the next
        // shape.
        cairo_new_path(cr_);
    }
    // Borrowed: the caller's Context must outlive the canvas.
    cairo_t* cr_;
    // The visible range in page points, not in pixels of the band.
    double top_, bottom_;
};

std::string CairoError(cairo_status_t status) { return cairo_status_to_string(status); }

bool WriteSvg(const std::string& path, const plan::CPlan& plan, const std::string& title,
              const plan::Progress& progress, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    plan::WriteSvgPlan(out, plan, title, progress);
    // Closing flushes what is still buffered, so a full disk may show only here; the stream is
    // therefore tested after it.
    out.close();
    if (!out) {
        error = "the plan could not be written";
        return false;
    }
    return true;
}

bool WritePdf(const std::string& path, const plan::CPlan& plan, const std::string& title,
              const PlotOptions& options, std::string& error) {
    // cairo returns a surface in an error state rather than null, so the status is what tells
    // whether the file could be created. The PDF's unit is the point, as is the plan's, so no
    // scaling is needed.
    Surface surface(cairo_pdf_surface_create(path.c_str(), plan.Width(), plan.Height()));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = CairoError(cairo_surface_status(surface.get()));
        return false;
    }
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                   plan::PrintableText(title).c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "elta-import");
    if (!options.createDate.empty())
        cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                       options.createDate.c_str());
    {
        // The context lives in its own block so that it is gone before the surface is finished.
        Context cr(cairo_create(surface.get()));
        CCairoCanvas canvas(cr.get(), -HUGE_VAL, HUGE_VAL);
        plan.Draw(canvas, options.progress);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            error = CairoError(cairo_status(cr.get()));
            return false;
        }
    }
    // Finishing writes the rest of the document. Left to the destructor, it would still happen,
    // but a write error could no longer be reported.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = CairoError(cairo_surface_status(surface.get()));
        return false;
    }
    return true;
}

// The PNG is drawn in bands of rows, each band written as soon as it is drawn: an A0 page at 150 dpi
// is 35 million pixels, which would take 140 MB at once.
class CPngFile {
public:
    CPngFile() = default;
    // libpng holds this object's address for OnError, and the object owns the libpng structures,
    // so it must not be copied.
    CPngFile(const CPngFile&) = delete;
    CPngFile& operator=(const CPngFile&) = delete;
    // Runs before the members are destroyed, so libpng's structures go first and a file still held
    // by file_ is closed after them.
    ~CPngFile() {
        if (png_ != nullptr)
            png_destroy_write_struct(&png_, &info_);
    }
    // libpng reports errors by longjmp; every call into it is in a function of this class that sets
    // the jump and touches no object with a destructor.
    bool Open(const std::string& path, int width, int height, double dpi) {
        file_.reset(std::fopen(path.c_str(), "wb"));
        if (!file_) {
            error_ = std::strerror(errno);
            return false;
        }
        // The this pointer comes back through png_get_error_ptr, which is how the static OnError
        // finds the object.
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &OnError, &OnWarning);
        if (png_ == nullptr || (info_ = png_create_info_struct(png_)) == nullptr) {
            error_ = "out of memory";
            return false;
        }
        // setjmp gives 0 when called directly; a later error jumps back here with 1 and ends the
        // function, error_ being already set. Each function needs its own, since a jump into one
        // that has returned is undefined.
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_init_io(png_, file_.get());
        png_set_IHDR(png_, info_, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // PNG stores whole pixels per metre: 150 dpi / 0.0254 = 5905.5, written as 5906.
        const auto perMetre = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
        png_set_pHYs(png_, info_, perMetre, perMetre, PNG_RESOLUTION_METER);
        // A plan is mostly white: one filter and a quick deflate make a file hardly larger, in a
        // fraction of the time libpng's trial of every filter on every row takes.
        png_set_filter(png_, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_level(png_, 3);
        png_write_info(png_, info_);
        return true;
    }
    // rows of RGB bytes, width * 3 each.
    bool WriteRows(png_bytep* rows, int count) {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_write_rows(png_, rows, static_cast<png_uint_32>(count));
        return true;
    }
    bool Close() {
        if (setjmp(png_jmpbuf(png_)))
            return false;
        png_write_end(png_, info_);
        // From here the file is closed by hand on each path, because the result of fclose matters.
        // If png_write_end jumps out before this, file_ still owns it.
        std::FILE* file = file_.release();
        if (std::fflush(file) != 0 || std::ferror(file) != 0) {
            error_ = std::strerror(errno);
            std::fclose(file);
            return false;
        }
        if (std::fclose(file) != 0) {
            error_ = std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string& Error() const { return error_; }

private:
    // libpng requires that its error handler does not return. The message is cut to 255 characters
    // and kept in error_ before the jump, where the caller reads it through Error().
    static void OnError(png_structp png, png_const_charp message) {
        auto* self = static_cast<CPngFile*>(png_get_error_ptr(png));
        std::snprintf(self->message_, sizeof self->message_, "%s", message);
        self->error_ = self->message_;
        png_longjmp(png, 1);
    }
    // Replaces libpng's default handler, which would print warnings to stderr.
    static void OnWarning(png_structp, png_const_charp) {}
    std::unique_ptr<std::FILE, FileCloser> file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    char message_[256] = {};
    std::string error_;
};

bool WritePng(const std::string& path, const plan::CPlan& plan, const PlotOptions& options,
              std::string& error) {
    const double dpi = options.dpi;
    // A point is 1/72 inch, so 150 dpi gives 2.083 pixels per point.
    const double pixelsPerPoint = dpi / 72;
    const int width = static_cast<int>(std::lround(plan.Width() * pixelsPerPoint));
    const int height = static_cast<int>(std::lround(plan.Height() * pixelsPerPoint));
    constexpr int kBand = 512;
    CPngFile png;
    if (!png.Open(path, width, height, dpi)) {
        error = png.Error();
        return false;
    }
    // One surface serves all bands, so memory depends on the page's width and not on its height.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, kBand));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = CairoError(cairo_surface_status(surface.get()));
        return false;
    }
    // The cast comes first so that the product is computed as size_t. An A0 page at 150 dpi, 4967
    // pixels wide, needs about 7.6 MB.
    std::vector<png_byte> rgb(static_cast<std::size_t>(width) * 3 * kBand);
    std::vector<png_bytep> rows(kBand);
    // Rounded up for a last, shorter band: 1754 rows make 4 bands, the last with 1754 - 1536 = 218
    // rows.
    const int bands = (height + kBand - 1) / kBand;
    for (int band = 0; band < bands; ++band) {
        const int first = band * kBand;
        const int count = std::min(kBand, height - first);
        {
            // A fresh context for each band starts from the identity matrix; on a reused one the
            // scale and shift would add up.
            Context cr(cairo_create(surface.get()));
            // White where the page ends within a pixel, not the band before.
            cairo_set_source_rgb(cr.get(), 1, 1, 1);
            cairo_paint(cr.get());
            cairo_scale(cr.get(), pixelsPerPoint, pixelsPerPoint);
            // The shift comes after the scale and so is in points: band 1 at 150 dpi moves the
            // page up by 512 / 2.083 = 245.76 points, bringing row 512 to the top of the surface.
            cairo_translate(cr.get(), 0, -first / pixelsPerPoint);
            CCairoCanvas canvas(cr.get(), first / pixelsPerPoint, (first + count) / pixelsPerPoint);
            // The bands share the range from 40 to 100 evenly: with 4 bands they start at 40, 55,
            // 70 and 85, each ending where the next begins.
            const float from = 40 + 60.0f * static_cast<float>(band) / static_cast<float>(bands);
            plan.Draw(canvas, options.progress, from, from + 60.0f / static_cast<float>(bands));
            if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
                error = CairoError(cairo_status(cr.get()));
                return false;
            }
        }
        // cairo may hold back drawing; the pixels may be read directly only after a flush.
        cairo_surface_flush(surface.get());
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        // Rows can be padded, so the step between them is asked for rather than taken as width *
        // 4.
        const int stride = cairo_image_surface_get_stride(surface.get());
        for (int row = 0; row < count; ++row) {
            png_bytep out = rgb.data() + static_cast<std::size_t>(row) * width * 3;
            const unsigned char* in = data + static_cast<std::ptrdiff_t>(row) * stride;
            for (int x = 0; x < width; ++x) {
                std::uint32_t pixel;
                // An RGB24 pixel is a 32-bit number in the machine's byte order with red in bits
                // 16 to 23. Shifting the number instead of picking bytes works on any byte order:
                // 0x00FF8040 gives 255, 128, 64.
                std::memcpy(&pixel, in + 4 * x, 4);
                out[3 * x] = static_cast<png_byte>(pixel >> 16U);
                out[3 * x + 1] = static_cast<png_byte>(pixel >> 8U);
                out[3 * x + 2] = static_cast<png_byte>(pixel);
            }
            // Points into rgb, which is not resized, so the pointers hold until WriteRows has used
            // them.
            rows[static_cast<std::size_t>(row)] = out;
        }
        if (!png.WriteRows(rows.data(), count)) {
            error = png.Error();
            return false;
        }
    }
    if (!png.Close()) {
        error = png.Error();
        return false;
    }
    return true;
}

} // namespace

bool WritePlot(const std::string& path, PlotFormat format, const Survey& survey, const PlotOptions& options,
               std::string& error) {
    const plan::CPlan plan(survey, options.plan, options.progress);
    const std::string title = plan::PlanTitle(survey);
    switch (format) {
    case PlotFormat::Svg:
        return WriteSvg(path, plan, title, options.progress, error);
    case PlotFormat::Pdf:
        return WritePdf(path, plan, title, options, error);
    case PlotFormat::Png:
        // PNG leaves the switch for the final return, so the function has a result on every path.
        break;
    }
    return WritePng(path, plan, options, error);
}

} // namespace cli
