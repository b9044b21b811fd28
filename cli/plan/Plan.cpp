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
    LayOutPage();
    if (bounds.empty)
        return;
    scale_ = fit(paper_, landscape_);
    ptPerMetre_ = 1000 * kMm / scale_;
    // Grid lines at least 30 mm apart.
    gridStep_ = StepAtLeast(30 * scale_ / 1000, 1e-3);
}

// The page of the chosen paper: the frame within its margin, the title block at its foot, the map above.
void CPlan::LayOutPage() {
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
    const bool anyCrowded = FindCrowds(survey);
    PlaceMarks(survey, anyCrowded);
    PlaceSightLines(survey);
}

long CPlan::CrowdCell(double x, double y) const {
    const long cx = CellOf(x - mapX0_, kCrowdCell, crowdColumns_);
    const long cy = CellOf(y - mapY0_, kCrowdCell, crowdRows_);
    return cx < 0 || cy < 0 ? -1 : cy * crowdColumns_ + cx;
}

bool CPlan::FindCrowds(const Survey& survey) {
    const double mapW = mapX1_ - mapX0_, mapH = mapY1_ - mapY0_;
    crowdColumns_ = std::max(1L, static_cast<long>(std::ceil(mapW / kCrowdCell)));
    crowdRows_ = std::max(1L, static_cast<long>(std::ceil(mapH / kCrowdCell)));
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(crowdColumns_ * crowdRows_), 0);
    for (const SurveyPoint& point : survey.points) {
        const long cell = CrowdCell(PageX(point.y), PageY(point.x));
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
    if (!anyCrowded)
        return false;
    // A cell with marks amid crowded cells is shaded too: marks at a shade's edge only add clutter.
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
    return true;
}

void CPlan::PlaceMarks(const Survey& survey, bool anyCrowded) {
    shadeCell_ = kCrowdCell / kShadeSplit;
    const long shadeColumns = crowdColumns_ * kShadeSplit;
    std::vector<std::uint32_t> shade;
    if (anyCrowded)
        shade.assign(static_cast<std::size_t>(shadeColumns * crowdRows_ * kShadeSplit), 0);
    const bool keepStations = stations_ <= kMostStationMarks;
    for (std::size_t k = 0; k < survey.points.size(); ++k) {
        const SurveyPoint& point = survey.points[k];
        const double x = PageX(point.y), y = PageY(point.x);
        const long cell = CrowdCell(x, y);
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
    if (anyCrowded)
        MergeShade(shade, shadeColumns);
}

// Rows of shade cells, runs of one level merged.
void CPlan::MergeShade(const std::vector<std::uint32_t>& shade, long shadeColumns) {
    for (long row = 0; row < crowdRows_ * kShadeSplit; ++row) {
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
}

// Sight lines from each setup's station to the point each observation fixes.
void CPlan::PlaceSightLines(const Survey& survey) {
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

LabelBox CPlan::BoxOf(const Label& label) {
    return LabelBox{label.x, label.baseline - kAscent * label.font.size, label.x + label.width,
                    label.baseline + kDescent * label.font.size, label.text};
}

bool CPlan::Crowded(const LabelBox& box) const {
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
}

bool CPlan::InsideMap(const LabelBox& box) const {
    return box.x0 >= mapX0_ + 0.5 * kMm && box.x1 <= mapX1_ - 0.5 * kMm && box.y0 >= mapY0_ + 0.5 * kMm &&
           box.y1 <= mapY1_ - 0.5 * kMm;
}

// The grid's own labels, the north arrow and every mark are in the way of names.
void CPlan::ReserveBoxes(CBoxGrid& grid) {
    std::vector<Label> kept;
    for (const Label& label : gridLabels_) {
        const LabelBox box = BoxOf(label);
        if (grid.Free(box)) {
            grid.Add(box);
            kept.push_back(label);
        }
    }
    gridLabels_ = std::move(kept);
    grid.Add({mapX1_ - 18 * kMm, mapY0_, mapX1_, mapY0_ + 22 * kMm, {}});
    for (const Mark& mark : marks_) {
        const double r = PointRadius(mark.kind);
        grid.Add({mark.x - r, mark.y - r, mark.x + r, mark.y + r, {}});
    }
}

void CPlan::PlaceLabels(const Survey& survey, const Progress& progress) {
    CBoxGrid grid(mapX0_, mapY0_, mapX1_, mapY1_, 6 * kMm);
    ReserveBoxes(grid);
    // The points drawn as marks, stations first, each in file order.
    std::vector<std::pair<const SurveyPoint*, const Mark*>> order;
    order.reserve(marks_.size());
    for (const Mark& mark : marks_)
        order.emplace_back(&survey.points[mark.point], &mark);
    std::stable_partition(order.begin(), order.end(), [](const auto& p) { return p.first->station; });
    std::size_t done = 0;
    for (const auto& [point, mark] : order) {
        if (progress && ++done % 4096 == 0)
            progress(20 + 20 * static_cast<float>(done) / static_cast<float>(order.size()));
        PlaceLabel(grid, *point, *mark);
    }
}

// A point's name in the first free place around its mark, ring by ring; none when all are taken.
void CPlan::PlaceLabel(CBoxGrid& grid, const SurveyPoint& point, const Mark& mark) {
    constexpr int kDirections[8][2] = {{1, -1}, {1, 0}, {1, 1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}};
    const std::string text = PrintableText(std::string(point.record->Name()));
    if (text.empty())
        return;
    const Font font = point.station ? kStationFont : kLabelFont;
    const double w = TextWidth(text, font);
    const double h = (kAscent + kDescent) * font.size;
    const double r = PointRadius(mark.kind);
    for (int ring = 0; ring < 4; ++ring) {
        const double distance = r + 0.5 + ring * h * 1.3;
        for (const auto& d : kDirections) {
            const double dx = d[0], dy = d[1];
            const double scale = dx != 0 && dy != 0 ? 0.75 : 1.0;
            const double px = mark.x + dx * distance * scale, py = mark.y + dy * distance * scale;
            const double x0 = dx > 0 ? px : dx < 0 ? px - w : px - w / 2;
            const double y0 = dy > 0 ? py : dy < 0 ? py - h : py - h / 2;
            const LabelBox box{x0, y0, x0 + w, y0 + h, text};
            // A station's name may lie on a shade, a point's not: its mark is not amid one.
            if (!InsideMap(box) || (!point.station && Crowded(box)) || !grid.Free(box))
                continue;
            grid.Add(box);
            labelBoxes_.push_back(box);
            Label label{x0, y0 + kAscent * font.size, w, font, text, ring > 0, {mark.x, mark.y}, {}};
            label.to = {std::clamp(mark.x, box.x0, box.x1), std::clamp(mark.y, box.y0, box.y1)};
            labels_.push_back(std::move(label));
            return;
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
    DrawMarks(canvas, report);
    DrawLabels(canvas, report);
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

void CPlan::DrawMark(ICanvas& canvas, MarkKind kind, double x, double y) const {
    const double r = PointRadius(kind);
    switch (kind) {
    case MarkKind::Point:
        canvas.Circle(x, y, r, {kBlack, kNoColour, 0});
        break;
    case MarkKind::Computed:
        canvas.Circle(x, y, r - 0.4, {kWhite, kComputedGreen, 0.8});
        break;
    case MarkKind::Station:
        canvas.Polygon({{x, y - r}, {x + r * 0.866, y + r * 0.5}, {x - r * 0.866, y + r * 0.5}},
                       {kStationRed, kBlack, 0.5});
        break;
    }
}

// The marks take the report from 30 to 70% of the drawing.
void CPlan::DrawMarks(ICanvas& canvas, const std::function<void(double)>& report) const {
    std::size_t drawn = 0;
    for (const Mark& mark : marks_) {
        if (++drawn % 8192 == 0)
            report(0.3 + 0.4 * static_cast<double>(drawn) / static_cast<double>(marks_.size()));
        DrawMark(canvas, mark.kind, mark.x, mark.y);
    }
}

// The names with their leaders, from 70 to 95%.
void CPlan::DrawLabels(ICanvas& canvas, const std::function<void(double)>& report) const {
    std::vector<Segment> leaders;
    for (const Label& label : labels_)
        if (label.led)
            leaders.push_back({label.from, label.to});
    canvas.Lines(leaders, kLeader, 0.3);
    std::size_t drawn = 0;
    for (const Label& label : labels_) {
        if (++drawn % 8192 == 0)
            report(0.7 + 0.25 * static_cast<double>(drawn) / static_cast<double>(labels_.size()));
        canvas.Text(label.x, label.baseline, label.text, label.font, Anchor::Start,
                    label.font.bold ? kStationText : kPointText, label.width);
    }
}

void CPlan::DrawNorthArrow(ICanvas& canvas) const {
    const double size = 12 * kMm;
    const double x = mapX1_ - 9 * kMm, y = mapY0_ + 7 * kMm;
    canvas.Polygon({{x, y}, {x + size * 0.3, y + size}, {x, y + size * 0.75}}, {kBlack, kBlack, 0.6});
    canvas.Polygon({{x, y}, {x - size * 0.3, y + size}, {x, y + size * 0.75}}, {kWhite, kBlack, 0.6});
    const Font font{11, true};
    canvas.Text(x, y - 1.2 * kMm, "N", font, Anchor::Middle, kBlack, TextWidth("N", font));
}

namespace {

// A text in its column of the title block: one longer than room loses its end.
void FittedText(ICanvas& canvas, double x, double y, const std::string& s, const Font& font, double room,
                Colour colour = kBlack) {
    std::string shown = PrintableText(s);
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
}

constexpr double kTitlePad = 2.5 * kMm;
constexpr double kTitleLine = 4.6 * kMm;

} // namespace

void CPlan::DrawTitleBlock(ICanvas& canvas) const {
    const double width = frameX1_ - frameX0_;
    const double col1 = frameX0_, col2 = frameX0_ + width * 0.45, col3 = frameX0_ + width * 0.75;
    const double top = titleY0_;
    canvas.Rect(frameX0_, top, width, frameY1_ - top, {kNoColour, kBlack, 0.8});
    canvas.Lines({{{col2, top}, {col2, frameY1_}}, {{col3, top}, {col3, frameY1_}}}, kBlack, 0.5);
    DrawSurveyColumn(canvas, col1, col2);
    DrawLegend(canvas, col2, col3);
    DrawScale(canvas, col3, frameX1_);
}

// The survey: its files, what it holds, the grid and the date.
void CPlan::DrawSurveyColumn(ICanvas& canvas, double x0, double x1) const {
    const double room = x1 - x0 - 2 * kTitlePad;
    const double x = x0 + kTitlePad;
    double y = titleY0_ + kTitlePad + kTitleFont.size;
    FittedText(canvas, x, y, files_.empty() ? "Plan" : files_, kTitleFont, room);
    y += kTitleLine + 1 * kMm;
    FittedText(canvas, x, y, "Plan of the survey: X north up, Y east", kTextFont, room);
    y += kTitleLine;
    std::string counts = Plural(points_, "point", "points") + ", " + Plural(stations_, "station", "stations");
    if (computed_ > 0)
        counts += ", " + std::to_string(computed_) + " computed";
    FittedText(canvas, x, y, counts, kTextFont, room);
    y += kTitleLine;
    if (gridStep_ > 0)
        FittedText(canvas, x, y, "Grid every " + MetresText(gridStep_), kTextFont, room);
    y += kTitleLine;
    FittedText(canvas, x, y, "Date " + date_, kTextFont, room);
}

// What the plan shows, and only that.
void CPlan::DrawLegend(ICanvas& canvas, double x0, double x1) const {
    const double room = x1 - x0 - 2 * kTitlePad - 7 * kMm;
    double y = titleY0_ + kTitlePad + kTextFont.size;
    FittedText(canvas, x0 + kTitlePad, y, "Legend", Font{kTextFont.size, true}, room + 7 * kMm);
    const double sx = x0 + kTitlePad + 2.5 * kMm;
    const double tx = x0 + kTitlePad + 7 * kMm;
    const auto entry = [&](const std::string& what) {
        y += kTitleLine * 0.9;
        FittedText(canvas, tx, y, what, kTextFont, room);
        return y - kTextFont.size * 0.35;
    };
    if (stations_ > 0)
        DrawMark(canvas, MarkKind::Station, sx, entry("station"));
    if (plain_ > 0)
        DrawMark(canvas, MarkKind::Point, sx, entry("point"));
    if (computed_ > 0)
        DrawMark(canvas, MarkKind::Computed, sx, entry("computed point"));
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
}

// The scale as a ratio and a bar, and the paper.
void CPlan::DrawScale(ICanvas& canvas, double x0, double x1) const {
    const double room = x1 - x0 - 2 * kTitlePad;
    const double x = x0 + kTitlePad;
    const double y = titleY0_ + kTitlePad + kScaleFont.size;
    if (scale_ <= 0) {
        FittedText(canvas, x, y, "No scale", kScaleFont, room);
    } else {
        char ratio[64];
        std::snprintf(ratio, sizeof ratio, "1:%.0f", scale_);
        FittedText(canvas, x, y, std::string("Scale ") + ratio, kScaleFont, room);
        // A bar of 1, 2 or 5 times a power of ten metres, in four parts.
        const double metres = StepAtMost(std::min(room, 50 * kMm) / ptPerMetre_);
        const double length = metres * ptPerMetre_;
        if (std::isfinite(length) && length > 0) {
            const double by = y + 3 * kMm, bh = 1.6 * kMm;
            for (int part = 0; part < 4; ++part)
                canvas.Rect(x + part * length / 4, by, length / 4, bh,
                            {part % 2 == 0 ? kBlack : kWhite, kBlack, 0.5});
            const double ty = by + bh + kTextFont.size + 0.8 * kMm;
            canvas.Text(x, ty, "0", kTextFont, Anchor::Middle, kBlack, TextWidth("0", kTextFont));
            const std::string end = MetresText(metres);
            canvas.Text(x + length, ty, end, kTextFont, Anchor::Middle, kBlack, TextWidth(end, kTextFont));
        }
    }
    FittedText(canvas, x, frameY1_ - kTitlePad, "Paper " + PaperName(), kTextFont, room);
}

} // namespace cli::plan
