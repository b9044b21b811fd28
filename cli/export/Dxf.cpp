#include "Dxf.h"

#include "TextBuffer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace cli::exporting {

namespace {

// Decodes one UTF-8 sequence at text[i]; a malformed one gives U+FFFD and moves on by one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    return code;
}

const char* const kStations = "STATIONS";
const char* const kPoints = "POINTS";
const char* const kBlock = "SURVEY_POINT";
const std::size_t kMaxLayerName = 31; // release 12

// A group code right-aligned in three columns, then its value, each on a line of its own.
void Group(std::string& out, int code, const std::string& value) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, code).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (length < 3)
        out.append(3 - length, ' ');
    out.append(digits, end);
    out += "\r\n";
    out += value;
    out += "\r\n";
}

void Real(std::string& out, int code, double value) { Group(out, code, Number(value)); }

// The attributes of the point block, for CAD users to query: where each stands from the point, in
// text heights, and whether it is shown. Name and code are drawn as before, beside the point.
struct Attribute {
    const char* tag;
    const char* prompt;
    double east, north;
    bool visible;
};
constexpr Attribute kAttributes[] = {
    {"NAME", "Name", 0.5, 0.25, true},       {"CODE", "Code", 0.5, -1.25, true},
    {"HEIGHT", "Height", 0.5, -2.75, false}, {"SOURCE", "Source", 0.5, -4.25, false},
    {"FILE", "File", 0.5, -5.75, false},     {"LINE", "Line", 0.5, -7.25, false},
};

// The nearest point at another place, by a k-d tree built in place: the points' plan positions,
// each range split at its median along x, then y, and so on. It takes no memory besides them.
class CNearest {
public:
    struct Plan {
        double east, north;
    };
    explicit CNearest(std::vector<Plan> plan) : plan_(std::move(plan)) { Build(0, plan_.size(), 0, 0); }

    // The squared distance in plan from at to the nearest point at least sqrt(minimum) away; false
    // when there is none.
    bool Find(const Plan& at, double minimum, double& best) const {
        bool found = false;
        Search(0, plan_.size(), 0, at, minimum, best, found);
        return found;
    }
    // The points in the tree's order.
    const std::vector<Plan>& Points() const { return plan_; }

    // The squared distance in plan from b to a: every search of a nearest point computes it so.
    static double Squared(const Plan& a, const Plan& b) {
        const double de = a.east - b.east, dn = a.north - b.north;
        return de * de + dn * dn;
    }

private:
    // A range this small is not split: its points are looked at one by one.
    static constexpr std::size_t kLeaf = 8;
    static double Along(const Plan& p, int axis) { return axis == 0 ? p.east : p.north; }
    // The two halves of a large range are built at once, down to four ranges; each thread has
    // its own.
    void Build(std::size_t begin, std::size_t end, int axis, int depth) {
        while (end - begin > kLeaf) {
            const std::size_t middle = begin + (end - begin) / 2;
            std::nth_element(
                plan_.begin() + static_cast<std::ptrdiff_t>(begin),
                plan_.begin() + static_cast<std::ptrdiff_t>(middle),
                plan_.begin() + static_cast<std::ptrdiff_t>(end),
                [axis](const Plan& a, const Plan& b) { return Along(a, axis) < Along(b, axis); });
            if (depth < 2 && end - begin > 65536 && FormatThreads() > 1) {
                std::thread low(
                    [this, begin, middle, axis, depth] { Build(begin, middle, 1 - axis, depth + 1); });
                Build(middle + 1, end, 1 - axis, depth + 1);
                low.join();
                return;
            }
            Build(begin, middle, 1 - axis, depth + 1);
            begin = middle + 1;
            axis = 1 - axis;
            ++depth;
        }
    }
    void Search(std::size_t begin, std::size_t end, int axis, const Plan& at, double minimum, double& best,
                bool& found) const {
        while (begin < end) {
            if (end - begin <= kLeaf) {
                for (std::size_t i = begin; i < end; ++i) {
                    const double distance = Squared(plan_[i], at);
                    if (distance >= minimum && (!found || distance < best)) {
                        best = distance;
                        found = true;
                    }
                }
                return;
            }
            const std::size_t middle = begin + (end - begin) / 2;
            const Plan& split = plan_[middle];
            const double distance = Squared(split, at);
            if (distance >= minimum && (!found || distance < best)) {
                best = distance;
                found = true;
            }
            const double side = Along(at, axis) - Along(split, axis);
            // The near half first; the far one only where it may hold a nearer point.
            const bool low = side < 0;
            const std::size_t nearBegin = low ? begin : middle + 1, nearEnd = low ? middle : end;
            const std::size_t farBegin = low ? middle + 1 : begin, farEnd = low ? end : middle;
            Search(nearBegin, nearEnd, 1 - axis, at, minimum, best, found);
            if (found && side * side >= best)
                return;
            begin = farBegin;
            end = farEnd;
            axis = 1 - axis;
        }
    }

    std::vector<Plan> plan_;
};

// The nearest point at another place by strips: the places cut along east into strips of one
// width, each strip's places sorted by north, and each place's neighbours looked for in its strip
// and then in the strips beside it, only as far as the nearest found so far. It needs no tree, and
// where the width suits the spacing it looks at a few dozen places for each; a survey that has it
// look at many more (a width far from the spacing of most places) gives up for the tree.
class CStrips {
public:
    using Plan = CNearest::Plan;

    // places: sorted by east, each place once. They are sorted by north within each strip.
    explicit CStrips(std::vector<Plan>& places) : places_(places) {
        // A strip for eight places or more on average: they take little memory.
        const std::size_t most = std::max<std::size_t>(1, places_.size() / 8);
        double width = Width();
        // After a few rounds, a width that leaves room for half as many. Any strips are right, as
        // long as each holds places next to each other in the order of east: places that far
        // apart (a span beyond the largest double) are left in as many strips as come.
        for (int round = 0; round < 8 && Count(width, most) > most; ++round)
            width = round < 4 ? 2 * width
                              : 2 * (places_.back().east - places_.front().east) / static_cast<double>(most);
        Cut(width);
    }

    // For each place i, nearest[i]: the distance to the nearest place at least sqrt(minimum) away
    // (-1 where there is none) and times(place). False, with nearest partly filled, when it gives up.
    template <class Times>
    bool Find(double minimum, std::vector<std::pair<double, std::size_t>>& nearest,
              const Times& times) const {
        const std::size_t count = places_.size();
        const std::size_t budget = 64 * count + 65536;
        std::atomic<std::size_t> spent{0};
        std::atomic<bool> givenUp{false};
        InParallel(count, [&](std::size_t begin, std::size_t end) {
            std::size_t strip = static_cast<std::size_t>(
                std::upper_bound(strips_.begin(), strips_.end(), begin,
                                 [](std::size_t place, const Strip& s) { return place < s.begin; }) -
                strips_.begin() - 1);
            std::size_t work = 0;
            Beside beside;
            for (std::size_t i = begin; i < end; ++i) {
                while (i >= strips_[strip].end)
                    ++strip;
                nearest[i] = {NearestOf(strip, i, beside, minimum, work), times(places_[i])};
                if (work >= 4096) {
                    if (spent.fetch_add(work) + work > budget || givenUp.load(std::memory_order_relaxed)) {
                        givenUp = true;
                        return;
                    }
                    work = 0;
                }
            }
        });
        return !givenUp;
    }

private:
    struct Strip {
        std::size_t begin, end;  // into places_
        double minEast, maxEast; // of its places
    };
    // Where the places of the strips on either side of a strip's place go north of it: the places
    // of a strip come in the order of north, so these only move on.
    struct Beside {
        std::size_t strip = SIZE_MAX;
        std::size_t west = 0, east = 0;
    };

    double Column(double east, double width) const {
        return std::floor((east - places_.front().east) / width);
    }

    // About the spacing of the places in the middle of the survey (their central half along each
    // axis, which a few far ones do not move), or a positive width where that is none.
    double Width() const {
        const std::size_t count = places_.size();
        if (count < 2)
            return 1.0;
        std::vector<double> north;
        const std::size_t step = std::max<std::size_t>(1, count / 1024);
        for (std::size_t i = 0; i < count; i += step)
            north.push_back(places_[i].north);
        std::sort(north.begin(), north.end());
        const double spanEast = places_[count - 1 - count / 4].east - places_[count / 4].east;
        const double spanNorth = north[north.size() - 1 - north.size() / 4] - north[north.size() / 4];
        for (const double width : {std::sqrt(spanEast * spanNorth / (static_cast<double>(count) / 4)),
                                   std::max(spanEast, spanNorth) / static_cast<double>(count),
                                   (places_.back().east - places_.front().east) / static_cast<double>(count)})
            if (width > 0 && std::isfinite(width))
                return width;
        return 1.0;
    }

    // The strips of that width, counted up to more than most.
    std::size_t Count(double width, std::size_t most) const {
        std::size_t count = 0;
        double last = 0;
        for (const Plan& place : places_) {
            const double column = Column(place.east, width);
            if (count == 0 || column != last) {
                if (++count > most)
                    break;
                last = column;
            }
        }
        return count;
    }

    void Cut(double width) {
        double last = 0;
        for (std::size_t i = 0; i < places_.size(); ++i) {
            const double column = Column(places_[i].east, width);
            if (i == 0 || column != last)
                strips_.push_back({i, i, places_[i].east, places_[i].east});
            last = column;
            strips_.back().end = i + 1;
            strips_.back().maxEast = places_[i].east;
        }
        InParallel(strips_.size(), [this](std::size_t begin, std::size_t end) {
            for (std::size_t s = begin; s < end; ++s)
                std::sort(places_.begin() + static_cast<std::ptrdiff_t>(strips_[s].begin),
                          places_.begin() + static_cast<std::ptrdiff_t>(strips_[s].end),
                          [](const Plan& a, const Plan& b) {
                              return a.north < b.north || (a.north == b.north && a.east < b.east);
                          });
        });
    }

    // The first place of a strip at or north of at.
    std::size_t Start(const Strip& strip, const Plan& at) const {
        const auto first = places_.begin() + static_cast<std::ptrdiff_t>(strip.begin);
        const auto last = places_.begin() + static_cast<std::ptrdiff_t>(strip.end);
        return static_cast<std::size_t>(
            std::lower_bound(first, last, at.north,
                             [](const Plan& place, double north) { return place.north < north; }) -
            places_.begin());
    }
    // Start, from a place of the strip at or south of it.
    std::size_t MoveOn(const Strip& strip, std::size_t from, const Plan& at, std::size_t& work) const {
        while (from < strip.end && places_[from].north < at.north) {
            ++from;
            ++work;
        }
        return from;
    }

    // The nearest of a strip's places to at: from start on northwards and from before it
    // southwards, only as far as the nearest found; work counts the places looked at.
    void Scan(const Strip& strip, std::size_t start, const Plan& at, double minimum, double& best,
              bool& found, std::size_t& work) const {
        const auto first = places_.begin() + static_cast<std::ptrdiff_t>(strip.begin);
        const auto last = places_.begin() + static_cast<std::ptrdiff_t>(strip.end);
        const auto middle = places_.begin() + static_cast<std::ptrdiff_t>(start);
        const auto consider = [&](const Plan& place) {
            ++work;
            const double dn = place.north - at.north;
            if (found && dn * dn >= best)
                return false;
            const double distance = CNearest::Squared(place, at);
            if (distance >= minimum && (!found || distance < best)) {
                best = distance;
                found = true;
            }
            return true;
        };
        for (auto it = middle; it != last && consider(*it); ++it) {
        }
        for (auto it = middle; it != first && consider(*(it - 1)); --it) {
        }
    }

    // The distance from at, in strip, to the nearest place at least sqrt(minimum) away; -1 for none.
    // A strip whose nearest east is as far as the nearest found cannot hold a nearer one, nor can
    // those beyond it.
    double NearestOf(std::size_t strip, std::size_t place, Beside& beside, double minimum,
                     std::size_t& work) const {
        const Plan& at = places_[place];
        if (beside.strip != strip) {
            beside.strip = strip;
            beside.east = strip + 1 < strips_.size() ? Start(strips_[strip + 1], at) : 0;
            beside.west = strip > 0 ? Start(strips_[strip - 1], at) : 0;
        }
        double best = 0;
        bool found = false;
        // The place itself is no nearest: it is less than the minimum away.
        Scan(strips_[strip], place, at, minimum, best, found, work);
        for (std::size_t s = strip + 1; s < strips_.size(); ++s, ++work) {
            const double de = strips_[s].minEast - at.east;
            if (found && de * de >= best)
                break;
            if (s == strip + 1)
                beside.east = MoveOn(strips_[s], beside.east, at, work);
            Scan(strips_[s], s == strip + 1 ? beside.east : Start(strips_[s], at), at, minimum, best, found,
                 work);
        }
        for (std::size_t s = strip; s-- > 0; ++work) {
            const double de = strips_[s].maxEast - at.east;
            if (found && de * de >= best)
                break;
            if (s + 1 == strip)
                beside.west = MoveOn(strips_[s], beside.west, at, work);
            Scan(strips_[s], s + 1 == strip ? beside.west : Start(strips_[s], at), at, minimum, best, found,
                 work);
        }
        return found ? std::sqrt(best) : -1.0;
    }

    std::vector<Plan>& places_;
    std::vector<Strip> strips_;
};

// A round text height for the spacing of the points, a quarter of it or a little more: 1, 2 or 5
// times a power of ten, so that the names of most neighbours stand apart. 1 without a spacing.
double TextHeight(double spacing) {
    if (!(spacing > 0) || !std::isfinite(spacing))
        return 1.0;
    const double wanted = std::max(spacing / 4.0, 1e-3);
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double step : {1.0, 2.0, 5.0})
        if (step * power >= wanted)
            return step * power;
    return 10.0 * power;
}

// The layer of each code with --layer-per-code: POINTS_ and the code as DxfLayerName writes it. Codes
// that would share a name (ab and AB, or long ones cut at the same place) are told apart, in the
// order of their bytes, by $2, $3...; the CODE attribute holds each code as recorded.
std::map<std::string, std::string, std::less<>> CodeLayers(const Survey& survey) {
    std::set<std::string, std::less<>> codes;
    for (const SurveyPoint& point : survey.points) {
        const std::string_view code = point.record->Code();
        if (!point.station && !code.empty() && codes.find(code) == codes.end())
            codes.emplace(code);
    }
    std::set<std::string> taken = {kStations, kPoints};
    std::map<std::string, std::string, std::less<>> layers;
    const std::string prefix = std::string(kPoints) + "_";
    std::map<std::string, int> nextSuffix; // by the name without a suffix: many codes may share one
    for (const std::string& code : codes) {
        const std::string base = prefix + DxfLayerName(code, kMaxLayerName - prefix.size());
        std::string name = base;
        for (int& n = nextSuffix.emplace(base, 2).first->second; taken.count(name) != 0; ++n) {
            const std::string suffix = "$" + std::to_string(n);
            name = prefix + DxfLayerName(code, kMaxLayerName - prefix.size() - suffix.size()) + suffix;
        }
        taken.insert(name);
        layers.emplace(code, name);
    }
    return layers;
}

} // namespace

double PointSpacing(const Survey& survey) {
    // Points at exactly one place share their nearest neighbour: the tree holds each place once and is
    // asked once per place, or a place measured n times would cost n squared; the median stays one
    // over the points, each place counted as often as it was measured.
    std::vector<CNearest::Plan> places;
    places.reserve(survey.points.size());
    for (const SurveyPoint& point : survey.points)
        if (std::isfinite(point.x) && std::isfinite(point.y))
            places.push_back({point.y, point.x});
    SortInParallel(places, [](const CNearest::Plan& a, const CNearest::Plan& b) {
        return a.east < b.east || (a.east == b.east && a.north < b.north);
    });
    // The places measured more than once, with how often, in the order of places; most are once.
    std::vector<std::pair<CNearest::Plan, std::size_t>> repeated;
    const auto same = [](const CNearest::Plan& a, const CNearest::Plan& b) {
        return a.east == b.east && a.north == b.north;
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const CNearest::Plan at = places[i];
        if (kept > 0 && same(places[kept - 1], at)) {
            if (!repeated.empty() && same(repeated.back().first, at))
                ++repeated.back().second;
            else
                repeated.emplace_back(at, 2);
        } else {
            places[kept++] = at;
        }
    }
    places.resize(kept);
    const auto times = [&repeated](const CNearest::Plan& at) -> std::size_t {
        if (repeated.empty())
            return 1;
        const auto found = std::lower_bound(
            repeated.begin(), repeated.end(), at,
            [](const std::pair<CNearest::Plan, std::size_t>& a, const CNearest::Plan& b) {
                return a.first.east < b.east || (a.first.east == b.east && a.first.north < b.north);
            });
        return found != repeated.end() && found->first.east == at.east && found->first.north == at.north
                   ? found->second
                   : 1;
    };
    // The distance and the points at the place, for each place; a negative distance where there
    // is none. By strips, and by the tree where they give up.
    std::vector<std::pair<double, std::size_t>> nearest(places.size());
    if (!CStrips(places).Find(1e-4, nearest, times)) {
        const CNearest tree(std::move(places));
        const std::vector<CNearest::Plan>& points = tree.Points();
        InParallel(points.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                double best = 0;
                nearest[i].first = tree.Find(points[i], 1e-4, best) ? std::sqrt(best) : -1.0;
                nearest[i].second = times(points[i]);
            }
        });
    }
    nearest.erase(std::remove_if(nearest.begin(), nearest.end(),
                                 [](const std::pair<double, std::size_t>& place) {
                                     return !(place.first >= 0 && std::isfinite(place.first));
                                 }),
                  nearest.end());
    std::size_t counted = 0;
    for (const auto& place : nearest)
        counted += place.second;
    if (nearest.empty())
        return 0.0;
    // The distance at which the points counted in the order of the distances pass half of them:
    // found by selection, which needs no sort of them all.
    const auto at = [&nearest](std::size_t i) { return nearest.begin() + static_cast<std::ptrdiff_t>(i); };
    std::size_t low = 0, high = nearest.size(), below = 0;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        std::nth_element(at(low), at(middle), at(high));
        std::size_t left = 0;
        for (std::size_t i = low; i < middle; ++i)
            left += nearest[i].second;
        if (below + left > counted / 2) {
            high = middle;
        } else if (below + left + nearest[middle].second > counted / 2) {
            return nearest[middle].first;
        } else {
            below += left + nearest[middle].second;
            low = middle + 1;
        }
    }
    return std::max_element(nearest.begin(), nearest.end())->first;
}

std::string DxfText(std::string_view utf8) {
    std::string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, i);
        if (c == '^')
            text += "^ ";
        else if (c == '%')
            text += "%%%";
        else if (c < 0x20 || c == 0x7F)
            text += {'^', static_cast<char>(c == 0x7F ? '?' : c + 0x40)};
        else if (c < 0x80)
            text += static_cast<char>(c);
        else
            text += fmt::format("\\U+{:04X}", c > 0xFFFF ? 0xFFFDu : static_cast<unsigned>(c));
    }
    return text;
}

std::string DxfLayerName(std::string_view utf8, std::size_t limit) {
    std::string name;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, i);
        std::string piece;
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            piece = static_cast<char>(c);
        else if (c >= 'a' && c <= 'z')
            piece = static_cast<char>(c - 'a' + 'A');
        else if (c < 0x80)
            piece = "_";
        else
            piece = fmt::format("${:04X}", c > 0xFFFF ? 0xFFFDu : static_cast<unsigned>(c));
        if (name.size() + piece.size() > limit)
            break;
        name += piece;
    }
    return name;
}

namespace {

// DxfText appended; most texts need no change and are copied as they are.
void AppendDxfText(CTextBuffer& out, std::string_view utf8) {
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '^' || c == '%') {
            out.Append(DxfText(utf8));
            return;
        }
    }
    out.Append(utf8);
}

} // namespace

namespace {

using CodeLayerMap = std::map<std::string, std::string, std::less<>>;

// The HEADER section: the extents and the point marks' size.
void AppendHeader(std::string& text, const PlanBounds& bounds, double minZ, double maxZ, double height) {
    Group(text, 0, "SECTION");
    Group(text, 2, "HEADER");
    Group(text, 9, "$ACADVER");
    Group(text, 1, "AC1009");
    Group(text, 9, "$DWGCODEPAGE");
    Group(text, 3, "ANSI_1252");
    Group(text, 9, "$EXTMIN");
    Real(text, 10, bounds.minEast);
    Real(text, 20, bounds.minNorth);
    Real(text, 30, minZ);
    Group(text, 9, "$EXTMAX");
    Real(text, 10, bounds.maxEast);
    Real(text, 20, bounds.maxNorth);
    Real(text, 30, maxZ);
    // Points drawn as a circle with a cross, a text height across.
    Group(text, 9, "$PDMODE");
    Group(text, 70, "35");
    Group(text, 9, "$PDSIZE");
    Real(text, 40, height);
    Group(text, 0, "ENDSEC");
}

// The TABLES section: the line type, the layers and the text style.
void AppendTables(std::string& text, const std::set<std::string>& layers, double height) {
    Group(text, 0, "SECTION");
    Group(text, 2, "TABLES");
    Group(text, 0, "TABLE");
    Group(text, 2, "LTYPE");
    Group(text, 70, "1");
    Group(text, 0, "LTYPE");
    Group(text, 2, "CONTINUOUS");
    Group(text, 70, "0");
    Group(text, 3, "Solid line");
    Group(text, 72, "65");
    Group(text, 73, "0");
    Real(text, 40, 0.0);
    Group(text, 0, "ENDTAB");
    Group(text, 0, "TABLE");
    Group(text, 2, "LAYER");
    Group(text, 70, std::to_string(layers.size()));
    for (const std::string& layer : layers) {
        Group(text, 0, "LAYER");
        Group(text, 2, layer);
        Group(text, 70, "0");
        Group(text, 62, layer == kStations ? "1" : "7"); // stations red
        Group(text, 6, "CONTINUOUS");
    }
    Group(text, 0, "ENDTAB");
    Group(text, 0, "TABLE");
    Group(text, 2, "STYLE");
    Group(text, 70, "1");
    Group(text, 0, "STYLE");
    Group(text, 2, "STANDARD");
    Group(text, 70, "0");
    Real(text, 40, 0.0);
    Real(text, 41, 1.0);
    Real(text, 50, 0.0);
    Group(text, 71, "0");
    Real(text, 42, height);
    Group(text, 3, "txt");
    Group(text, 4, "");
    Group(text, 0, "ENDTAB");
    Group(text, 0, "ENDSEC");
}

// The point block: attributes only, drawn in text heights (the inserts scale it). The mark is each
// point's POINT entity, which programs that read points alone take.
void AppendBlocks(std::string& text) {
    Group(text, 0, "SECTION");
    Group(text, 2, "BLOCKS");
    Group(text, 0, "BLOCK");
    Group(text, 8, "0");
    Group(text, 2, kBlock);
    Group(text, 70, "2"); // with attribute definitions
    Real(text, 10, 0.0);
    Real(text, 20, 0.0);
    Real(text, 30, 0.0);
    Group(text, 3, kBlock);
    for (const Attribute& attribute : kAttributes) {
        Group(text, 0, "ATTDEF");
        Group(text, 8, "0");
        Real(text, 10, attribute.east);
        Real(text, 20, attribute.north);
        Real(text, 30, 0.0);
        Real(text, 40, 1.0);
        Group(text, 1, "");
        Group(text, 3, attribute.prompt);
        Group(text, 2, attribute.tag);
        Group(text, 70, attribute.visible ? "0" : "1");
    }
    Group(text, 0, "ENDBLK");
    Group(text, 8, "0");
    Group(text, 0, "ENDSEC");
}

// The entities of the points: for each a POINT and an INSERT of the block with its attributes. What
// every point repeats (the text height and its groups, the attributes' ends, the files' texts, the
// text between the numbers of each layer) is made once; Format may run on several threads at once.
class CPointEntities {
public:
    CPointEntities(const Survey& survey, const CodeLayerMap& codeLayers, double height)
        : survey_(survey), height_(height) {
        heightView_ = std::string_view(
            heightText_, static_cast<std::size_t>(WriteNumber(heightText_, height) - heightText_));
        for (const char* code : {"\r\n 41\r\n", "\r\n 42\r\n", "\r\n 43\r\n"}) {
            heightGroups_ += code;
            heightGroups_ += heightView_;
        }
        heightGroups_ += "\r\n";
        valueLead_ = std::string("\r\n 40\r\n") + std::string(heightView_) + "\r\n  1\r\n";
        for (std::size_t a = 0; a < std::size(kAttributes); ++a)
            attributeEnds_.push_back(std::string("\r\n  2\r\n") + kAttributes[a].tag + "\r\n 70\r\n" +
                                     (kAttributes[a].visible ? "0" : "1") + "\r\n  0\r\n" +
                                     (a + 1 < std::size(kAttributes) ? "ATTRIB" : "SEQEND") + "\r\n  8\r\n");
        stations_ = LayerTextsOf(kStations);
        points_ = LayerTextsOf(kPoints);
        for (const auto& [code, layer] : codeLayers)
            codeTexts_.emplace(code, LayerTextsOf(layer));
        for (const std::string& file : survey.files)
            fileTexts_.push_back(DxfText(file));
    }
    // heightView_ points into the object itself.
    CPointEntities(const CPointEntities&) = delete;
    CPointEntities& operator=(const CPointEntities&) = delete;

    void Format(std::size_t begin, std::size_t end, CTextBuffer& piece) const {
        for (std::size_t p = begin; p < end; ++p)
            FormatPoint(survey_.points[p], piece);
    }

private:
    // A point's numbers, each written once.
    struct Numbers {
        char east[kMaxNumberChars], north[kMaxNumberChars], z[kMaxNumberChars];
        std::string_view eastText, northText, zText;
    };

    // The text between a point's numbers and values on its layer, each up to the next number.
    struct LayerTexts {
        std::string point;                                    // up to the POINT's east
        std::string insert;                                   // up to the INSERT's east
        std::string attributes;                               // the scales, up to the first attribute's east
        std::array<std::string, std::size(kAttributes)> ends; // after each value, up to the next east
    };

    LayerTexts LayerTextsOf(const std::string& layer) const {
        LayerTexts texts;
        texts.point = "  0\r\nPOINT\r\n  8\r\n" + layer + "\r\n 10\r\n";
        // The attributes follow the INSERT (66).
        texts.insert =
            "\r\n  0\r\nINSERT\r\n  8\r\n" + layer + "\r\n 66\r\n1\r\n  2\r\n" + kBlock + "\r\n 10\r\n";
        texts.attributes = heightGroups_ + "  0\r\nATTRIB\r\n  8\r\n" + layer + "\r\n 10\r\n";
        for (std::size_t a = 0; a < texts.ends.size(); ++a)
            texts.ends[a] = attributeEnds_[a] + layer + (a + 1 < texts.ends.size() ? "\r\n 10\r\n" : "\r\n");
        return texts;
    }

    const LayerTexts& LayerOf(const SurveyPoint& point) const {
        if (point.station)
            return stations_;
        if (codeTexts_.empty())
            return points_;
        const auto found = codeTexts_.find(point.record->Code());
        return found != codeTexts_.end() ? found->second : points_;
    }

    // East (its group code is the layer's text), north and height.
    static void AppendPosition(CTextBuffer& piece, const Numbers& numbers) {
        piece.Append(numbers.eastText);
        piece.Append("\r\n 20\r\n");
        piece.Append(numbers.northText);
        piece.Append("\r\n 30\r\n");
        piece.Append(numbers.zText);
    }

    void FormatPoint(const SurveyPoint& point, CTextBuffer& piece) const {
        const LayerTexts& layer = LayerOf(point);
        Numbers numbers;
        numbers.eastText = std::string_view(
            numbers.east, static_cast<std::size_t>(WriteNumber(numbers.east, point.y) - numbers.east));
        numbers.northText = std::string_view(
            numbers.north, static_cast<std::size_t>(WriteNumber(numbers.north, point.x) - numbers.north));
        numbers.zText = std::string_view(
            numbers.z, static_cast<std::size_t>(WriteNumber(numbers.z, point.z.value_or(0.0)) - numbers.z));
        piece.Append(layer.point);
        AppendPosition(piece, numbers);
        piece.Append(layer.insert);
        AppendPosition(piece, numbers);
        piece.Append(layer.attributes);
        char labelEast[kMaxNumberChars];
        std::string_view labelEastText;
        for (std::size_t a = 0; a < std::size(kAttributes); ++a) {
            const Attribute& attribute = kAttributes[a];
            // Most attributes stand at one east of the point.
            const double attributeEast = point.y + attribute.east * height_;
            if (a == 0 || attributeEast != point.y + kAttributes[a - 1].east * height_)
                labelEastText = std::string_view(
                    labelEast, static_cast<std::size_t>(WriteNumber(labelEast, attributeEast) - labelEast));
            piece.Append(labelEastText);
            piece.Append("\r\n 20\r\n");
            piece.AppendNumber(point.x + attribute.north * height_);
            piece.Append("\r\n 30\r\n");
            piece.Append(numbers.zText);
            piece.Append(valueLead_);
            AppendAttributeValue(piece, a, point, numbers);
            piece.Append(layer.ends[a]);
        }
    }

    // The value of attribute a (in the order of kAttributes) of the point.
    void AppendAttributeValue(CTextBuffer& piece, std::size_t a, const SurveyPoint& point,
                              const Numbers& numbers) const {
        const SurveyRecord& record = *point.record;
        switch (a) {
        case 0:
            AppendDxfText(piece, record.Name());
            break;
        case 1:
            AppendDxfText(piece, record.Code());
            break;
        case 2:
            if (point.z)
                piece.Append(numbers.zText);
            break;
        case 3:
            piece.Append(point.computed ? "computed" : "recorded");
            break;
        case 4:
            if (record.file < fileTexts_.size())
                piece.Append(fileTexts_[record.file]);
            break;
        default:
            if (record.line != 0)
                piece.AppendCount(record.line);
            break;
        }
    }

    const Survey& survey_;
    const double height_;
    char heightText_[kMaxNumberChars];
    std::string_view heightView_;
    std::string heightGroups_;               // the INSERT's scales
    std::string valueLead_;                  // an attribute's text height, up to its value
    std::vector<std::string> attributeEnds_; // what follows a value up to the next entity's layer
    LayerTexts stations_, points_;
    std::map<std::string, LayerTexts, std::less<>> codeTexts_; // by code, with --layer-per-code
    std::vector<std::string> fileTexts_;
};

} // namespace

void WriteDxf(std::ostream& out, const Survey& survey, const ExportOptions& options) {
    const PlanBounds bounds = BoundsOf(survey);
    const double height = TextHeight(PointSpacing(survey));
    // Points without Z are drawn at 0.
    double minZ = 0, maxZ = 0;
    for (std::size_t i = 0; i < survey.points.size(); ++i) {
        const double z = survey.points[i].z.value_or(0.0);
        minZ = i == 0 ? z : std::min(minZ, z);
        maxZ = i == 0 ? z : std::max(maxZ, z);
    }
    const CodeLayerMap codeLayers = options.layerPerCode ? CodeLayers(survey) : CodeLayerMap{};
    std::set<std::string> layers = {"0", kStations, kPoints};
    for (const auto& [code, layer] : codeLayers)
        layers.insert(layer);

    std::string text;
    AppendHeader(text, bounds, minZ, maxZ, height);
    AppendTables(text, layers, height);
    AppendBlocks(text);
    Group(text, 0, "SECTION");
    Group(text, 2, "ENTITIES");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));

    // The points are made into text in pieces on a few threads and written in order.
    CProgressSteps progress(options.progress, survey.points.size());
    const CPointEntities entities(survey, codeLayers, height);
    FormatInOrder<CTextBuffer>(
        survey.points.size(), 2048,
        [&entities](std::size_t begin, std::size_t end, CTextBuffer& piece) {
            entities.Format(begin, end, piece);
        },
        [&](const CTextBuffer& piece, std::size_t end) {
            out.write(piece.View().data(), static_cast<std::streamsize>(piece.Size()));
            progress.Reach(end);
        });
    text.clear();
    Group(text, 0, "ENDSEC");
    Group(text, 0, "EOF");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
} // namespace cli::exporting
