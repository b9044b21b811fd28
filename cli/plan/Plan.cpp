#include "Plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace cli::plan {

using exporting::Survey;
using exporting::SurveyPoint;

namespace {

constexpr double kMm = 72.0 / 25.4; // points per millimetre
constexpr double kMargin = 10 * kMm;
constexpr double kTitleHeight = 32 * kMm;
constexpr double kInset = 10 * kMm; // between the map's edge and the survey: grid labels, names
// Neighbouring points this far apart on paper leave room for their names.
constexpr double kReadableSpacing = 3 * kMm;
// Marks are counted in cells of this size; a cell with more than kCrowdLimit draws its points as a
// shade of finer cells, darker with more points.
constexpr double kCrowdCell = 2 * kMm;
constexpr int kCrowdLimit = 4; // a station counts as kStationWeight points: its mark is larger
constexpr int kStationWeight = 3;
constexpr int kShadeSplit = 2; // shade cells across a crowd cell
constexpr int kShadeLevels = 6;
// Up to this many stations every station keeps its mark, also amid a shade: a survey has tens or
// hundreds of setups, and they are what a plan is read by.
constexpr std::size_t kMostStationMarks = 5000;
// More sight lines than this would only cover the points: they are counted, not drawn.
constexpr std::size_t kMostSightLines = 20000;

struct PaperSize {
    const char* name;
    double widthMm, heightMm; // portrait
};
constexpr PaperSize kPapers[] = {
    {"A4", 210, 297}, {"A3", 297, 420}, {"A2", 420, 594}, {"A1", 594, 841}, {"A0", 841, 1189}};
constexpr int kPaperCount = 5;

const Font kLabelFont{6.5, false};
const Font kStationFont{7, true};
const Font kGridFont{6.5, false};
const Font kTitleFont{10, true};
const Font kTextFont{7.5, false};
const Font kScaleFont{12, true};

constexpr Colour kBlack{0, 0, 0, false};
constexpr Colour kWhite{255, 255, 255, false};
constexpr Colour kGridColour{190, 190, 190, false};
constexpr Colour kGridText{110, 110, 110, false};
constexpr Colour kStationRed{210, 30, 30, false};
constexpr Colour kStationText{150, 15, 15, false};
constexpr Colour kPointText{40, 40, 40, false};
constexpr Colour kLeader{150, 150, 150, false};
constexpr Colour kSightDark{90, 125, 215, false};
constexpr Colour kSightLight{185, 205, 240, false};
constexpr Colour kComputedGreen{0, 120, 60, false};
// Light to dark: more points in a shade cell.
constexpr Colour kShades[kShadeLevels] = {{170, 195, 235, false}, {125, 160, 220, false},
                                          {85, 125, 200, false},  {50, 95, 180, false},
                                          {25, 65, 150, false},   {10, 35, 105, false}};

// The smallest of 1, 2 and 5 times a power of ten that is at least value and at least least; the
// largest such step when none is (a value that is not finite).
double StepAtLeast(double value, double least) {
    double power = least;
    for (int k = 0; k < 40; ++k, power *= 10)
        for (const double m : {1.0, 2.0, 5.0})
            if (m * power >= value && m * power >= least)
                return m * power;
    return 5 * power / 10;
}

// The largest of 1, 2 and 5 times a power of ten that is at most value (value > 0).
double StepAtMost(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double m : {5.0, 2.0, 1.0})
        if (m * power <= value)
            return m * power;
    return power;
}

std::string MetresText(double metres) {
    char text[48];
    if (metres >= 1000)
        std::snprintf(text, sizeof text, "%g km", metres / 1000);
    else if (metres >= 1)
        std::snprintf(text, sizeof text, "%g m", metres);
    else
        std::snprintf(text, sizeof text, "%g cm", metres * 100);
    return text;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The cell of a page position along one axis, or -1 outside [0, count).
long CellOf(double offset, double cell, long count) {
    const double index = std::floor(offset / cell);
    if (!(index >= 0) || index >= static_cast<double>(count))
        return -1;
    return static_cast<long>(index);
}

// The boxes placed so far in cells of the map, so that a test looks only at its neighbours.
class CBoxGrid {
public:
    CBoxGrid(double x0, double y0, double x1, double y1, double cell)
        : x0_(x0), y0_(y0), cell_(cell),
          columns_(std::max(1L, static_cast<long>(std::ceil((x1 - x0) / cell)))),
          rows_(std::max(1L, static_cast<long>(std::ceil((y1 - y0) / cell)))),
          cells_(static_cast<std::size_t>(columns_ * rows_)) {}

    bool Free(const LabelBox& box) const {
        bool free = true;
        ForCells(box, [&](std::size_t cell) {
            for (const std::size_t k : cells_[cell])
                free = free && !boxes_[k].Overlaps(box);
        });
        return free;
    }
    void Add(const LabelBox& box) {
        const std::size_t k = boxes_.size();
        boxes_.push_back(box);
        ForCells(box, [&](std::size_t cell) { cells_[cell].push_back(k); });
    }

private:
    // The cells a box covers, clamped to the grid (a box off the map is refused before).
    template <class F> void ForCells(const LabelBox& box, F&& f) const {
        const auto index = [&](double v, double origin, long count) {
            const double cell = std::floor((v - origin) / cell_);
            return cell >= 0 && cell < static_cast<double>(count) ? static_cast<long>(cell)
                                                                  : (cell >= 0 ? count - 1 : 0L);
        };
        for (long cy = index(box.y0, y0_, rows_); cy <= index(box.y1, y0_, rows_); ++cy)
            for (long cx = index(box.x0, x0_, columns_); cx <= index(box.x1, x0_, columns_); ++cx)
                f(static_cast<std::size_t>(cy * columns_ + cx));
    }
    double x0_, y0_, cell_;
    long columns_, rows_;
    std::vector<std::vector<std::size_t>> cells_;
    std::vector<LabelBox> boxes_;
};

// A distance that neighbouring points of the survey typically have: the median of the distances
// from each point to its nearest point elsewhere, for up to 2000 of them (a place measured again
// is sampled as often as it was measured), found through a grid of about one place per cell.
double TypicalSpacing(const Survey& survey, const exporting::PlanBounds& bounds) {
    const std::size_t count = survey.points.size();
    if (count < 2)
        return 0;
    // The grid holds each place once: points at exactly one place have the same neighbours, and a
    // place measured n times would otherwise be looked through n times per sample.
    std::vector<std::pair<double, double>> places;
    places.reserve(count);
    for (const SurveyPoint& p : survey.points)
        if (std::isfinite(p.x) && std::isfinite(p.y)) // never nearer than any other point
            places.emplace_back(p.x, p.y);
    std::sort(places.begin(), places.end());
    const std::size_t finite = places.size();
    places.erase(std::unique(places.begin(), places.end()), places.end());
    const std::size_t distinct = count - (finite - places.size());
    const long side = std::clamp(static_cast<long>(std::sqrt(static_cast<double>(distinct))), 1L, 1024L);
    const double width = bounds.maxEast - bounds.minEast;
    const double height = bounds.maxNorth - bounds.minNorth;
    if (!std::isfinite(width) || !std::isfinite(height))
        return 0;
    const double cellE = std::max(width / static_cast<double>(side), 1e-9);
    const double cellN = std::max(height / static_cast<double>(side), 1e-9);
    const auto cellOf = [&](double v, double origin, double cell) {
        return std::clamp(static_cast<long>(std::clamp(std::floor((v - origin) / cell), 0.0, 1e9)), 0L,
                          side - 1);
    };
    std::vector<std::vector<std::size_t>> cells(static_cast<std::size_t>(side * side));
    for (std::size_t i = 0; i < places.size(); ++i) {
        const auto& [x, y] = places[i];
        cells[static_cast<std::size_t>(cellOf(x, bounds.minNorth, cellN) * side +
                                       cellOf(y, bounds.minEast, cellE))]
            .push_back(i);
    }
    const std::size_t step = std::max<std::size_t>(1, count / 2000);
    std::vector<double> nearest;
    for (std::size_t i = 0; i < count; i += step) {
        const SurveyPoint& a = survey.points[i];
        const long cy = cellOf(a.x, bounds.minNorth, cellN);
        const long cx = cellOf(a.y, bounds.minEast, cellE);
        double best = HUGE_VAL;
        // Rings of cells until one holds a neighbour; the ring after it may hold a nearer one.
        for (long ring = 0; ring < side; ++ring) {
            for (long y = cy - ring; y <= cy + ring; ++y)
                for (long x = cx - ring; x <= cx + ring; ++x) {
                    if (y < 0 || x < 0 || y >= side || x >= side ||
                        (std::abs(y - cy) != ring && std::abs(x - cx) != ring))
                        continue;
                    for (const std::size_t j : cells[static_cast<std::size_t>(y * side + x)]) {
                        const double d = std::hypot(a.x - places[j].first, a.y - places[j].second);
                        if (d > 0)
                            best = std::min(best, d);
                    }
                }
            if (best < HUGE_VAL && best < (static_cast<double>(ring) - 1) * std::min(cellE, cellN))
                break;
            if (ring >= 3 && best < HUGE_VAL)
                break;
        }
        if (best < HUGE_VAL)
            nearest.push_back(best);
    }
    if (nearest.empty())
        return 0;
    std::nth_element(nearest.begin(), nearest.begin() + static_cast<long>(nearest.size() / 2), nearest.end());
    return nearest[nearest.size() / 2];
}

} // namespace

bool ParsePaper(const std::string& text, PlanOptions& options) {
    std::string name;
    for (const char c : text)
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name == "auto") {
        options.paper = -1;
        options.orientation = Orientation::Auto;
        return true;
    }
    Orientation orientation = Orientation::Auto;
    for (const auto& [suffix, value] :
         {std::pair{"-portrait", Orientation::Portrait}, std::pair{"-landscape", Orientation::Landscape}}) {
        const std::string s = suffix;
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
            orientation = value;
            name.resize(name.size() - s.size());
        }
    }
    if (name.size() != 2 || name[0] != 'a' || name[1] < '0' || name[1] > '4')
        return false;
    options.paper = '4' - name[1];
    options.orientation = orientation;
    return true;
}

std::string CPlan::PaperName() const {
    return std::string(kPapers[paper_].name) + (landscape_ ? " landscape" : " portrait");
}

CPlan::CPlan(const Survey& survey, const PlanOptions& options, const Progress& progress) {
    date_ = options.date;
    for (const std::string& file : survey.files)
        files_ += (files_.empty() ? "" : ", ") + file;
    points_ = survey.points.size();
    for (const SurveyPoint& point : survey.points) {
        stations_ += point.station ? 1 : 0;
        computed_ += point.computed ? 1 : 0;
        plain_ += !point.station && !point.computed ? 1 : 0;
    }
    empty_ = survey.points.empty();
    ChoosePage(survey, options);
    if (progress)
        progress(10);
    if (!empty_) {
        Classify(survey);
        if (progress)
            progress(20);
        PlaceGrid();
        PlaceLabels(survey, progress);
    }
    if (progress)
        progress(40);
}

void CPlan::ChoosePage(const Survey& survey, const PlanOptions& options) {
    const exporting::PlanBounds bounds = exporting::BoundsOf(survey);
    double dEast = bounds.maxEast - bounds.minEast;
    double dNorth = bounds.maxNorth - bounds.minNorth;
    // A single place gets a window of 10 m.
    if (!bounds.empty && dEast <= 0 && dNorth <= 0)
        dEast = dNorth = 10;
    centreEast_ = bounds.minEast / 2 + bounds.maxEast / 2;
    centreNorth_ = bounds.minNorth / 2 + bounds.maxNorth / 2;
    const double spacing = bounds.empty ? 0 : TypicalSpacing(survey, bounds);

    // The map of a page: the frame less the title block and the inset.
    const auto fit = [&](int paper, bool landscape) {
        const double w = (landscape ? kPapers[paper].heightMm : kPapers[paper].widthMm) * kMm;
        const double h = (landscape ? kPapers[paper].widthMm : kPapers[paper].heightMm) * kMm;
        const double mapW = w - 2 * kMargin - 2 * kInset;
        const double mapH = h - 2 * kMargin - kTitleHeight - 2 * kInset;
        // Paper millimetres per metre at 1:s are 1000 / s.
        const double needed = std::max(dEast * 1000 * kMm / mapW, dNorth * 1000 * kMm / mapH);
        return StepAtLeast(needed, 100);
    };
    const auto orient = [&](int paper) {
        if (options.orientation != Orientation::Auto)
            return options.orientation == Orientation::Landscape;
        const double portrait = fit(paper, false), landscape = fit(paper, true);
        if (portrait != landscape)
            return landscape < portrait;
        return dEast >= dNorth;
    };
    if (bounds.empty) {
        paper_ = options.paper >= 0 ? options.paper : 0;
        landscape_ = options.orientation != Orientation::Portrait;
    } else if (options.paper >= 0) {
        paper_ = options.paper;
        landscape_ = orient(paper_);
    } else {
        double scales[kPaperCount];
        paper_ = kPaperCount - 1;
        for (int paper = kPaperCount - 1; paper >= 0; --paper) {
            scales[paper] = fit(paper, orient(paper));
            if (spacing <= 0 || spacing * 1000 * kMm / scales[paper] >= kReadableSpacing)
                paper_ = paper;
        }
        // A larger sheet at the same scale (the largest, 1:100) only adds paper.
        while (paper_ > 0 && scales[paper_ - 1] == scales[paper_])
            --paper_;
        landscape_ = orient(paper_);
    }
    const PaperSize& paper = kPapers[paper_];
    pageW_ = (landscape_ ? paper.heightMm : paper.widthMm) * kMm;
    pageH_ = (landscape_ ? paper.widthMm : paper.heightMm) * kMm;
    frameX0_ = kMargin;
    frameY0_ = kMargin;
    frameX1_ = pageW_ - kMargin;
    frameY1_ = pageH_ - kMargin;
    titleY0_ = frameY1_ - kTitleHeight;
    mapX0_ = frameX0_;
    mapY0_ = frameY0_;
    mapX1_ = frameX1_;
    mapY1_ = titleY0_;
    centreX_ = (mapX0_ + mapX1_) / 2;
    centreY_ = (mapY0_ + mapY1_) / 2;
    if (bounds.empty)
        return;
    scale_ = fit(paper_, landscape_);
    ptPerMetre_ = 1000 * kMm / scale_;
    // Grid lines at least 30 mm apart.
    gridStep_ = StepAtLeast(30 * scale_ / 1000, 1e-3);
}

double CPlan::PointRadius(MarkKind kind) const {
    switch (kind) {
    case MarkKind::Station:
        return 1.3 * kMm; // the triangle's corners from its centre
    case MarkKind::Computed:
        return 0.7 * kMm;
    case MarkKind::Point:
        break;
    }
    return 0.4 * kMm;
}

void CPlan::Classify(const Survey& survey) {
    const double mapW = mapX1_ - mapX0_, mapH = mapY1_ - mapY0_;
    crowdColumns_ = std::max(1L, static_cast<long>(std::ceil(mapW / kCrowdCell)));
    crowdRows_ = std::max(1L, static_cast<long>(std::ceil(mapH / kCrowdCell)));
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(crowdColumns_ * crowdRows_), 0);
    const auto crowdCell = [&](double x, double y) -> long {
        const long cx = CellOf(x - mapX0_, kCrowdCell, crowdColumns_);
        const long cy = CellOf(y - mapY0_, kCrowdCell, crowdRows_);
        return cx < 0 || cy < 0 ? -1 : cy * crowdColumns_ + cx;
    };
    for (const SurveyPoint& point : survey.points) {
        const long cell = crowdCell(PageX(point.y), PageY(point.x));
        if (cell >= 0 && counts[static_cast<std::size_t>(cell)] < 0xFFFFFF00U)
            counts[static_cast<std::size_t>(cell)] += point.station ? kStationWeight : 1;
    }
    crowded_.assign(counts.size(), 0);
    bool anyCrowded = false;
    for (std::size_t k = 0; k < counts.size(); ++k)
        if (counts[k] > static_cast<std::uint32_t>(kCrowdLimit)) {
            crowded_[k] = 1;
            anyCrowded = true;
        }
    // A cell with marks amid crowded cells is shaded too: marks at a shade's edge only add clutter.
    if (anyCrowded) {
        std::vector<std::uint8_t> grown = crowded_;
        for (long cy = 0; cy < crowdRows_; ++cy)
            for (long cx = 0; cx < crowdColumns_; ++cx) {
                const auto k = static_cast<std::size_t>(cy * crowdColumns_ + cx);
                if (crowded_[k] != 0 || counts[k] == 0)
                    continue;
                int around = 0;
                for (long y = std::max(0L, cy - 1); y <= std::min(crowdRows_ - 1, cy + 1); ++y)
                    for (long x = std::max(0L, cx - 1); x <= std::min(crowdColumns_ - 1, cx + 1); ++x)
                        around += crowded_[static_cast<std::size_t>(y * crowdColumns_ + x)];
                if (around >= 3)
                    grown[k] = 1;
            }
        crowded_ = std::move(grown);
    }

    shadeCell_ = kCrowdCell / kShadeSplit;
    const long shadeColumns = crowdColumns_ * kShadeSplit;
    std::vector<std::uint32_t> shade;
    if (anyCrowded)
        shade.assign(static_cast<std::size_t>(shadeColumns * crowdRows_ * kShadeSplit), 0);
    const bool keepStations = stations_ <= kMostStationMarks;
    for (std::size_t k = 0; k < survey.points.size(); ++k) {
        const SurveyPoint& point = survey.points[k];
        const double x = PageX(point.y), y = PageY(point.x);
        const long cell = crowdCell(x, y);
        if (cell < 0)
            continue;
        if (crowded_[static_cast<std::size_t>(cell)] != 0 && !(point.station && keepStations)) {
            const long sx = CellOf(x - mapX0_, shadeCell_, shadeColumns);
            const long sy = CellOf(y - mapY0_, shadeCell_, crowdRows_ * kShadeSplit);
            if (sx >= 0 && sy >= 0) {
                std::uint32_t& n = shade[static_cast<std::size_t>(sy * shadeColumns + sx)];
                n += n < 0xFFFFFFFFU ? 1 : 0;
            }
            continue;
        }
        marks_.push_back({x, y,
                          point.station    ? MarkKind::Station
                          : point.computed ? MarkKind::Computed
                                           : MarkKind::Point,
                          k});
    }
    // Rows of shade cells, runs of one level merged.
    for (long row = 0; anyCrowded && row < crowdRows_ * kShadeSplit; ++row) {
        long runStart = -1;
        int runLevel = -1;
        for (long column = 0; column <= shadeColumns; ++column) {
            int level = -1;
            if (column < shadeColumns) {
                const std::uint32_t n = shade[static_cast<std::size_t>(row * shadeColumns + column)];
                if (n > 0)
                    level = std::min(kShadeLevels - 1, static_cast<int>(std::log2(static_cast<double>(n))));
            }
            if (level != runLevel) {
                if (runLevel >= 0)
                    shade_.push_back({mapX0_ + static_cast<double>(runStart) * shadeCell_,
                                      mapY0_ + static_cast<double>(row) * shadeCell_,
                                      static_cast<double>(column - runStart) * shadeCell_,
                                      static_cast<std::uint8_t>(runLevel)});
                runStart = column;
                runLevel = level;
            }
        }
    }

    // Sight lines from each setup's station to the point each observation fixes.
    for (const exporting::Setup& setup : survey.setups) {
        if (setup.station == nullptr || !exporting::HasPosition(*setup.station))
            continue;
        const Point2 from{PageX(*setup.station->Y()), PageY(*setup.station->X())};
        for (std::size_t o = 0; o < setup.observations.size(); ++o) {
            // The point the observation fixes, else the point of its name (a backsight to a known point).
            const std::size_t index = o < setup.sights.size() ? setup.sights[o].point : exporting::kNoPoint;
            const SurveyPoint* target =
                index != exporting::kNoPoint ? &survey.points[index] : survey.Target(*setup.observations[o]);
            if (target == nullptr || target->record == setup.station)
                continue;
            const Point2 to{PageX(target->y), PageY(target->x)};
            // Only a survey beyond the range of a double has ends off the page; cairo's fixed-point
            // numbers would wrap them around.
            if (!OnPage(from) || !OnPage(to))
                continue;
            ++sightLineCount_;
            if (sightLineCount_ <= kMostSightLines)
                sightLines_.push_back({from, to});
        }
    }
    if (sightLineCount_ > kMostSightLines)
        sightLines_.clear();
}

bool CPlan::OnPage(Point2 p) const { return p.x >= 0 && p.x <= pageW_ && p.y >= 0 && p.y <= pageH_; }

void CPlan::PlaceGrid() {
    if (!(gridStep_ > 0) || !std::isfinite(ptPerMetre_) || ptPerMetre_ <= 0)
        return;
    // The survey values at the map's edges.
    const double westEast = centreEast_ - (centreX_ - mapX0_) / ptPerMetre_;
    const double eastEast = centreEast_ + (mapX1_ - centreX_) / ptPerMetre_;
    const double southNorth = centreNorth_ - (mapY1_ - centreY_) / ptPerMetre_;
    const double northNorth = centreNorth_ + (centreY_ - mapY0_) / ptPerMetre_;
    const double firstE = std::ceil(westEast / gridStep_), lastE = std::floor(eastEast / gridStep_);
    const double firstN = std::ceil(southNorth / gridStep_), lastN = std::floor(northNorth / gridStep_);
    // A map is at most 1200 mm wide and lines are 30 mm apart: a count beyond that is a survey far
    // beyond what a double holds, drawn without a grid.
    if (!(lastE - firstE < 100) || !(lastN - firstN < 100))
        return;
    const auto label = [&](double x, double baseline, const std::string& text, Anchor anchor) {
        const double w = TextWidth(text, kGridFont);
        const double x0 = anchor == Anchor::Start ? x : x - w;
        gridLabels_.push_back({x0, baseline, w, kGridFont, text, false, {}, {}});
    };
    for (double k = firstN; k <= lastN; ++k) {
        const double north = k == 0 ? 0.0 : k * gridStep_; // not "-0"
        const double y = PageY(north);
        gridLines_.push_back({{mapX0_, y}, {mapX1_, y}});
        if (y - mapY0_ > 4 * kMm && mapY1_ - y > 4 * kMm)
            label(mapX0_ + 1 * kMm, y - 0.8 * kMm, "X " + exporting::Number(north), Anchor::Start);
    }
    for (double k = firstE; k <= lastE; ++k) {
        const double east = k == 0 ? 0.0 : k * gridStep_;
        const double x = PageX(east);
        gridLines_.push_back({{x, mapY0_}, {x, mapY1_}});
        if (x - mapX0_ > 20 * kMm && mapX1_ - x > 20 * kMm)
            label(x + 0.8 * kMm, mapY1_ - 1.2 * kMm, "Y " + exporting::Number(east), Anchor::Start);
    }
}

void CPlan::PlaceLabels(const Survey& survey, const Progress& progress) {
    CBoxGrid grid(mapX0_, mapY0_, mapX1_, mapY1_, 6 * kMm);
    const auto boxOf = [](const Label& label) {
        return LabelBox{label.x, label.baseline - kAscent * label.font.size, label.x + label.width,
                        label.baseline + kDescent * label.font.size, label.text};
    };
    // The grid's own labels, the north arrow and every mark are in the way of names.
    {
        std::vector<Label> kept;
        for (const Label& label : gridLabels_) {
            const LabelBox box = boxOf(label);
            if (grid.Free(box)) {
                grid.Add(box);
                kept.push_back(label);
            }
        }
        gridLabels_ = std::move(kept);
    }
    grid.Add({mapX1_ - 18 * kMm, mapY0_, mapX1_, mapY0_ + 22 * kMm, {}});
    for (const Mark& mark : marks_) {
        const double r = PointRadius(mark.kind);
        grid.Add({mark.x - r, mark.y - r, mark.x + r, mark.y + r, {}});
    }
    const auto crowded = [&](const LabelBox& box) {
        const long cx0 = CellOf(box.x0 - mapX0_, kCrowdCell, crowdColumns_);
        const long cx1 = CellOf(box.x1 - mapX0_, kCrowdCell, crowdColumns_);
        const long cy0 = CellOf(box.y0 - mapY0_, kCrowdCell, crowdRows_);
        const long cy1 = CellOf(box.y1 - mapY0_, kCrowdCell, crowdRows_);
        if (cx0 < 0 || cx1 < 0 || cy0 < 0 || cy1 < 0)
            return true;
        for (long cy = cy0; cy <= cy1; ++cy)
            for (long cx = cx0; cx <= cx1; ++cx)
                if (crowded_[static_cast<std::size_t>(cy * crowdColumns_ + cx)] != 0)
                    return true;
        return false;
    };
    const auto inside = [&](const LabelBox& box) {
        return box.x0 >= mapX0_ + 0.5 * kMm && box.x1 <= mapX1_ - 0.5 * kMm && box.y0 >= mapY0_ + 0.5 * kMm &&
               box.y1 <= mapY1_ - 0.5 * kMm;
    };

    // The points drawn as marks, stations first, each in file order.
    std::vector<std::pair<const SurveyPoint*, const Mark*>> order;
    order.reserve(marks_.size());
    for (const Mark& mark : marks_)
        order.emplace_back(&survey.points[mark.point], &mark);
    std::stable_partition(order.begin(), order.end(), [](const auto& p) { return p.first->station; });

    constexpr int kDirections[8][2] = {{1, -1}, {1, 0}, {1, 1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}};
    std::size_t done = 0;
    for (const auto& [point, mark] : order) {
        if (progress && ++done % 4096 == 0)
            progress(20 + 20 * static_cast<float>(done) / static_cast<float>(order.size()));
        const std::string text = PrintableText(std::string(point->record->Name()));
        if (text.empty())
            continue;
        const Font font = point->station ? kStationFont : kLabelFont;
        const double w = TextWidth(text, font);
        const double h = (kAscent + kDescent) * font.size;
        const double r = PointRadius(mark->kind);
        bool placed = false;
        for (int ring = 0; ring < 4 && !placed; ++ring) {
            const double distance = r + 0.5 + ring * h * 1.3;
            for (const auto& d : kDirections) {
                const double dx = d[0], dy = d[1];
                const double scale = dx != 0 && dy != 0 ? 0.75 : 1.0;
                const double px = mark->x + dx * distance * scale, py = mark->y + dy * distance * scale;
                const double x0 = dx > 0 ? px : dx < 0 ? px - w : px - w / 2;
                const double y0 = dy > 0 ? py : dy < 0 ? py - h : py - h / 2;
                const LabelBox box{x0, y0, x0 + w, y0 + h, text};
                // A station's name may lie on a shade, a point's not: its mark is not amid one.
                if (!inside(box) || (!point->station && crowded(box)) || !grid.Free(box))
                    continue;
                grid.Add(box);
                labelBoxes_.push_back(box);
                Label label{x0, y0 + kAscent * font.size, w, font, text, ring > 0, {mark->x, mark->y}, {}};
                label.to = {std::clamp(mark->x, box.x0, box.x1), std::clamp(mark->y, box.y0, box.y1)};
                labels_.push_back(std::move(label));
                placed = true;
                break;
            }
        }
    }
}

void CPlan::Draw(ICanvas& canvas, const Progress& progress, float from, float to) const {
    const auto report = [&](double part) {
        if (progress)
            progress(from + (to - from) * static_cast<float>(part));
    };
    canvas.Rect(0, 0, pageW_, pageH_, {kWhite, kNoColour, 0});
    canvas.PushClip(mapX0_, mapY0_, mapX1_ - mapX0_, mapY1_ - mapY0_);
    canvas.Lines(gridLines_, kGridColour, 0.4);
    for (const ShadeRun& run : shade_)
        canvas.Rect(run.x, run.y, run.w, shadeCell_, {kShades[run.level], kNoColour, 0});
    report(0.2);
    const bool many = sightLines_.size() > 50;
    canvas.Lines(sightLines_, many ? kSightLight : kSightDark, many ? 0.3 : 0.6);
    report(0.3);
    std::size_t drawn = 0;
    for (const Mark& mark : marks_) {
        if (++drawn % 8192 == 0)
            report(0.3 + 0.4 * static_cast<double>(drawn) / static_cast<double>(marks_.size()));
        switch (mark.kind) {
        case MarkKind::Point:
            canvas.Circle(mark.x, mark.y, PointRadius(mark.kind), {kBlack, kNoColour, 0});
            break;
        case MarkKind::Computed:
            canvas.Circle(mark.x, mark.y, PointRadius(mark.kind) - 0.4, {kWhite, kComputedGreen, 0.8});
            break;
        case MarkKind::Station: {
            const double r = PointRadius(mark.kind);
            canvas.Polygon({{mark.x, mark.y - r},
                            {mark.x + r * 0.866, mark.y + r * 0.5},
                            {mark.x - r * 0.866, mark.y + r * 0.5}},
                           {kStationRed, kBlack, 0.5});
            break;
        }
        }
    }
    std::vector<Segment> leaders;
    for (const Label& label : labels_)
        if (label.led)
            leaders.push_back({label.from, label.to});
    canvas.Lines(leaders, kLeader, 0.3);
    drawn = 0;
    for (const Label& label : labels_) {
        if (++drawn % 8192 == 0)
            report(0.7 + 0.25 * static_cast<double>(drawn) / static_cast<double>(labels_.size()));
        canvas.Text(label.x, label.baseline, label.text, label.font, Anchor::Start,
                    label.font.bold ? kStationText : kPointText, label.width);
    }
    for (const Label& label : gridLabels_)
        canvas.Text(label.x, label.baseline, label.text, label.font, Anchor::Start, kGridText, label.width);
    if (empty_)
        canvas.Text(centreX_, centreY_, "No point of this survey has coordinates: there is nothing to draw.",
                    kTextFont, Anchor::Middle, kBlack, 0);
    canvas.PopClip();
    if (!empty_)
        DrawNorthArrow(canvas);
    canvas.Rect(mapX0_, mapY0_, mapX1_ - mapX0_, mapY1_ - mapY0_, {kNoColour, kBlack, 0.8});
    DrawTitleBlock(canvas);
    report(1);
}

void CPlan::DrawNorthArrow(ICanvas& canvas) const {
    const double size = 12 * kMm;
    const double x = mapX1_ - 9 * kMm, y = mapY0_ + 7 * kMm;
    canvas.Polygon({{x, y}, {x + size * 0.3, y + size}, {x, y + size * 0.75}}, {kBlack, kBlack, 0.6});
    canvas.Polygon({{x, y}, {x - size * 0.3, y + size}, {x, y + size * 0.75}}, {kWhite, kBlack, 0.6});
    const Font font{11, true};
    canvas.Text(x, y - 1.2 * kMm, "N", font, Anchor::Middle, kBlack, TextWidth("N", font));
}

void CPlan::DrawTitleBlock(ICanvas& canvas) const {
    const double width = frameX1_ - frameX0_;
    const double col1 = frameX0_, col2 = frameX0_ + width * 0.45, col3 = frameX0_ + width * 0.75;
    const double top = titleY0_;
    canvas.Rect(frameX0_, top, width, frameY1_ - top, {kNoColour, kBlack, 0.8});
    canvas.Lines({{{col2, top}, {col2, frameY1_}}, {{col3, top}, {col3, frameY1_}}}, kBlack, 0.5);
    const double pad = 2.5 * kMm;
    const double line = 4.6 * kMm;
    const auto text = [&](double x, double y, const std::string& s, const Font& font, double room,
                          Colour colour = kBlack) {
        std::string shown = PrintableText(s);
        // A text longer than its column loses its end.
        while (!shown.empty() && TextWidth(shown, font) > room) {
            std::size_t cut = shown.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0U) == 0x80U)
                --cut;
            shown.resize(cut);
            if (TextWidth(shown + "…", font) <= room) {
                shown += "…";
                break;
            }
        }
        canvas.Text(x, y, shown, font, Anchor::Start, colour, TextWidth(shown, font));
    };

    // The survey.
    const double room1 = col2 - col1 - 2 * pad;
    double y = top + pad + kTitleFont.size;
    text(col1 + pad, y, files_.empty() ? "Plan" : files_, kTitleFont, room1);
    y += line + 1 * kMm;
    text(col1 + pad, y, "Plan of the survey: X north up, Y east", kTextFont, room1);
    y += line;
    std::string counts = Plural(points_, "point", "points") + ", " + Plural(stations_, "station", "stations");
    if (computed_ > 0)
        counts += ", " + std::to_string(computed_) + " computed";
    text(col1 + pad, y, counts, kTextFont, room1);
    y += line;
    if (gridStep_ > 0)
        text(col1 + pad, y, "Grid every " + MetresText(gridStep_), kTextFont, room1);
    y += line;
    text(col1 + pad, y, "Date " + date_, kTextFont, room1);

    // The legend.
    const double room2 = col3 - col2 - 2 * pad - 7 * kMm;
    y = top + pad + kTextFont.size;
    text(col2 + pad, y, "Legend", Font{kTextFont.size, true}, room2 + 7 * kMm);
    const double sx = col2 + pad + 2.5 * kMm;
    const double tx = col2 + pad + 7 * kMm;
    const auto entry = [&](const std::string& what) {
        y += line * 0.9;
        text(tx, y, what, kTextFont, room2);
        return y - kTextFont.size * 0.35;
    };
    // What the plan shows, and only that.
    if (stations_ > 0) {
        const double my = entry("station");
        const double r = PointRadius(MarkKind::Station);
        canvas.Polygon({{sx, my - r}, {sx + r * 0.866, my + r * 0.5}, {sx - r * 0.866, my + r * 0.5}},
                       {kStationRed, kBlack, 0.5});
    }
    if (plain_ > 0)
        canvas.Circle(sx, entry("point"), PointRadius(MarkKind::Point), {kBlack, kNoColour, 0});
    if (computed_ > 0)
        canvas.Circle(sx, entry("computed point"), PointRadius(MarkKind::Computed) - 0.4,
                      {kWhite, kComputedGreen, 0.8});
    if (!sightLines_.empty()) {
        const double my = entry("sight line");
        canvas.Lines({{{sx - 2.5 * kMm, my}, {sx + 2.5 * kMm, my}}}, kSightDark, 0.6);
    } else if (sightLineCount_ > 0) {
        entry(std::to_string(sightLineCount_) + " sight lines, not drawn");
    }
    if (!shade_.empty()) {
        const double my = entry("many points: darker, more");
        for (int level = 0; level < kShadeLevels; ++level)
            canvas.Rect(sx - 2.5 * kMm + level * (5 * kMm / kShadeLevels), my - 1 * kMm,
                        5 * kMm / kShadeLevels, 2 * kMm, {kShades[level], kNoColour, 0});
    }

    // The scale.
    const double room3 = frameX1_ - col3 - 2 * pad;
    y = top + pad + kScaleFont.size;
    if (scale_ <= 0) {
        text(col3 + pad, y, "No scale", kScaleFont, room3);
    } else {
        char ratio[64];
        std::snprintf(ratio, sizeof ratio, "1:%.0f", scale_);
        text(col3 + pad, y, std::string("Scale ") + ratio, kScaleFont, room3);
        // A bar of 1, 2 or 5 times a power of ten metres, in four parts.
        const double metres = StepAtMost(std::min(room3, 50 * kMm) / ptPerMetre_);
        const double length = metres * ptPerMetre_;
        if (std::isfinite(length) && length > 0) {
            const double bx = col3 + pad, by = y + 3 * kMm, bh = 1.6 * kMm;
            for (int part = 0; part < 4; ++part)
                canvas.Rect(bx + part * length / 4, by, length / 4, bh,
                            {part % 2 == 0 ? kBlack : kWhite, kBlack, 0.5});
            const double ty = by + bh + kTextFont.size + 0.8 * kMm;
            canvas.Text(bx, ty, "0", kTextFont, Anchor::Middle, kBlack, TextWidth("0", kTextFont));
            const std::string end = MetresText(metres);
            canvas.Text(bx + length, ty, end, kTextFont, Anchor::Middle, kBlack, TextWidth(end, kTextFont));
        }
    }
    text(col3 + pad, frameY1_ - pad, "Paper " + PaperName(), kTextFont, room3);
}

} // namespace cli::plan
