// The survey that the exports make of the records, the DXF text rules and the drawn plan.
#include "cli/Plot.h"
#include "cli/export/Dxf.h"
#include "cli/export/LandXml.h"
#include "cli/export/Ogr.h"
#include "cli/export/Survey.h"
#include "cli/plan/SvgCanvas.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace cli;
using namespace cli::exporting;

Record Make(RecordKind kind, const std::string& name, std::size_t file = 0) {
    Record record;
    record.kind = kind;
    record.pointRecord = kind == RecordKind::Station; // as BeginPoint makes it
    record.name = name;
    record.file = file;
    return record;
}

Record At(RecordKind kind, const std::string& name, double x, double y, std::size_t file = 0) {
    Record record = Make(kind, name, file);
    record.x = x;
    record.y = y;
    return record;
}

std::vector<FileResult> Files(std::size_t count) {
    std::vector<FileResult> files(count);
    for (std::size_t i = 0; i < count; ++i)
        files[i].name = "f" + std::to_string(i);
    return files;
}

const RecordKind S = RecordKind::Station;
const RecordKind P = RecordKind::CoordinatePoint;
const RecordKind O = RecordKind::Observation;

TEST(Survey, SetupsAreStationsThatObservationsFollow) {
    const std::vector<Record> records = {
        At(S, "1", 0, 0),                    // setup: observations follow
        Make(O, "2"),                        //
        At(S, "2", 0, 10),                   // the coordinates computed for the observation: a point
        Make(O, "3"),                        // still from 1
        At(S, "9", 5, 5),                    // nothing observed from it: a point
        At(P, "10", 6, 6),                   //
        Make(O, "4", 1),                     // another file, before any station
        At(RecordKind::Values, "", 1, 1, 1), // values before a record: no point
    };
    const Survey survey = BuildSurvey(records, Files(2));
    ASSERT_EQ(survey.setups.size(), 2u);
    EXPECT_EQ(survey.setups[0].station, &records[0]);
    EXPECT_EQ(survey.setups[0].observations, (std::vector<const Record*>{&records[1], &records[3]}));
    EXPECT_EQ(survey.setups[1].station, nullptr);
    EXPECT_EQ(survey.setups[1].observations, (std::vector<const Record*>{&records[6]}));

    std::vector<std::pair<std::string, bool>> points;
    for (const SurveyPoint& point : survey.points)
        points.emplace_back(point.record->name, point.station);
    EXPECT_EQ(points, (std::vector<std::pair<std::string, bool>>{
                          {"1", true}, {"2", false}, {"9", false}, {"10", false}}));
}

TEST(Survey, TargetIsThePointOfTheSameFileAndName) {
    std::vector<Record> records = {
        At(S, "1", 0, 0), At(P, "A", 1, 1), Make(O, "A"), At(P, "A", 2, 2),
        Make(O, "B"),     At(P, "B", 3, 3), Make(O, "C"), At(P, "C", 4, 4, 1),
    };
    const Survey survey = BuildSurvey(records, Files(2));
    EXPECT_EQ(survey.Target(records[2]), &records[1]); // the one before, of two
    EXPECT_EQ(survey.Target(records[4]), &records[5]); // none before: the one after
    EXPECT_EQ(survey.Target(records[6]), nullptr);     // only in another file
}

TEST(Dxf, TextsAreEscapedAsDxfDoes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1100", "1100"},
        {"A B", "A B"},
        {"50%", "50%%%"},
        {"%%d", "%%%%%%d"},
        {"a^b", "a^ b"},
        {"a\nb\tc", "a^Jb^Ic"},
        {"\xD0\xA2\xD0\xBE\xD1\x87\xD0\xBA\xD0\xB0", "\\U+0422\\U+043E\\U+0447\\U+043A\\U+0430"},
        {"\xE2\x82\xAC", "\\U+20AC"},
        {"\xF0\x9F\x98\x80", "\\U+FFFD"}, // outside what \U+XXXX holds
        {"a\xFF"
         "b",
         "a\\U+FFFDb"},       // not UTF-8
        {"\xD0", "\\U+FFFD"}, // cut short
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DxfText(text), expected) << text;
}

TEST(Dxf, LayerNamesAreWhatReleaseTwelveAllows) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ab c/1", "AB_C_1"},
        {"A-B_9", "A-B_9"},
        {"a$b", "A_B"},                                  // '$' is for the escapes
        {"\xD0\xB4\xD0\xB6\xD0\xA4", "$0434$0436$0424"}, // д ж Ф apart
        {"\xF0\x9F\x98\x80", "$FFFD"},                   // beyond 16 bits
        {std::string(40, 'x'), std::string(31, 'X')},    // the longest name
        {"ab\xD0\xB4\xD0\xB4\xD0\xB4\xD0\xB4\xD0\xB4\xD0\xB4",
         "AB$0434$0434$0434$0434$0434"}, // whole escapes
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DxfLayerName(text), expected) << text;
    EXPECT_EQ(DxfLayerName("abcdef", 4), "ABCD");
}

TEST(Numbers, FixedNotationWithoutTheNoiseOfConversions) {
    const std::vector<std::pair<double, std::string>> cases = {
        {100.001 * 0.3048, "30.4803048"}, // 30.480304800000003 as a double
        {0.0001 * 0.3048, "0.00003048"},
        {16404199.475 * 0.3048, "4999999.99998"},
        {152.41, "152.41"},
        {5012.345, "5012.345"},
        {-0.5, "-0.5"},
        {1e20, "100000000000000000000"},
        {91.0 + 5.0 / 60 + 30.0 / 3600, "91.09166667"}, // 91°05'30"
        {1e-9, "0"},
        {-1e-9, "0"},
        {-0.0, "-0"}, // as recorded, and as the CSV writes it
        {0.0, "0"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(Number(value), expected) << value;
}

// Until the polar computation gives such points, only a survey made here has one.
TEST(Exports, PointsComputedFromObservationsSaySo) {
    const std::vector<Record> records = {At(P, "1", 5012345.0, 500123.0), At(P, "2", 5012346.0, 500124.0)};
    Survey survey = BuildSurvey(records, Files(1));
    ASSERT_EQ(survey.points.size(), 2u);
    survey.points[1].computed = true;
    std::ostringstream dxf;
    WriteDxf(dxf, survey, ExportOptions{});
    const std::string text = dxf.str();
    EXPECT_NE(text.find("  1\r\nrecorded\r\n  2\r\nSOURCE\r\n"), std::string::npos);
    EXPECT_NE(text.find("  1\r\ncomputed\r\n  2\r\nSOURCE\r\n"), std::string::npos);

    ExportOptions options;
    options.crs = "EPSG:25833";
    std::ostringstream geojson;
    std::string error;
    ASSERT_TRUE(WriteOgrTo(geojson, OgrFormat::GeoJson, survey, options, error)) << error;
    EXPECT_NE(geojson.str().find("\"name\": \"1\", \"station\": false, \"source\": \"recorded\""),
              std::string::npos)
        << geojson.str();
    EXPECT_NE(geojson.str().find("\"name\": \"2\", \"station\": false, \"source\": \"computed\""),
              std::string::npos)
        << geojson.str();
}

TEST(LandXml, ControlCharactersThatXmlCannotHoldAreReplaced) {
    std::vector<Record> records = {At(S, "a\x01<b", 1, 2), Make(O, "c&\x1F")};
    records[0].code = "\"q\"";
    const Survey survey = BuildSurvey(records, Files(1));
    std::ostringstream out;
    WriteLandXml(out, survey, ExportOptions{});
    const std::string text = out.str();
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    EXPECT_EQ(text.find('\x1F'), std::string::npos);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str())) << text;
    EXPECT_STREQ(document.select_node("//CgPoint").node().attribute("name").value(), "a\xEF\xBF\xBD<b");
    EXPECT_STREQ(document.select_node("//CgPoint").node().attribute("code").value(), "\"q\"");
    EXPECT_STREQ(document.select_node("//TargetPoint").node().attribute("name").value(), "c&\xEF\xBF\xBD");
}

struct Png {
    cairo_surface_t* surface = nullptr;
    explicit Png(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Png() { cairo_surface_destroy(surface); }
    Png(const Png&) = delete;
    Png& operator=(const Png&) = delete;
    bool Ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int Width() const { return cairo_image_surface_get_width(surface); }
    int Height() const { return cairo_image_surface_get_height(surface); }
    bool Drawn(int x, int y) const {
        if (x < 0 || y < 0 || x >= Width() || y >= Height())
            return false;
        const unsigned char* row = cairo_image_surface_get_data(surface) +
                                   static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
        const unsigned char* pixel = row + 4 * x;
        // The grid's light grey (190) is no drawing of a point or a line.
        return pixel[0] < 160 || pixel[1] < 160 || pixel[2] < 160;
    }
    // Something drawn within radius pixels of (x, y).
    bool DrawnNear(double x, double y, int radius = 2) const {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (Drawn(static_cast<int>(x) + dx, static_cast<int>(y) + dy))
                    return true;
        return false;
    }
};

std::string TempPath(const char* name) {
    return (::testing::TempDir() + "/elta-export-" + std::to_string(::getpid()) + "-") + name;
}

TEST(Plot, PointsAreDrawnWhereTheirCoordinatesSay) {
    // Station 1; point 2 20 m east of it, point 3 10 m north; both observed from 1.
    const std::vector<Record> records = {
        At(S, "1", 100, 200), Make(O, "2"), At(S, "2", 100, 220), Make(O, "3"), At(S, "3", 110, 200),
    };
    const Survey survey = BuildSurvey(records, Files(1));
    const plan::CPlan layout(survey, {});
    // PNG pixels at the default 150 dpi.
    constexpr double kPx = 150.0 / 72;
    const auto page = [&](const Record& r) {
        return std::pair{layout.PageX(*r.y) * kPx, layout.PageY(*r.x) * kPx};
    };
    const auto [sx, sy] = page(records[0]);
    const auto [ex, ey] = page(records[2]);
    const auto [nx, ny] = page(records[4]);
    // Y east to the right, X north up.
    EXPECT_GT(ex, sx + 100);
    EXPECT_NEAR(ey, sy, 1e-9);
    EXPECT_LT(ny, sy - 50);
    EXPECT_NEAR(nx, sx, 1e-9);

    const std::string path = TempPath("plan.png");
    std::string error;
    ASSERT_TRUE(WritePlot(path, PlotFormat::Png, survey, {}, error)) << error;
    Png png(path);
    ASSERT_TRUE(png.Ok());
    EXPECT_EQ(png.Width(), static_cast<int>(std::lround(layout.Width() * kPx)));
    EXPECT_TRUE(png.DrawnNear(sx, sy));
    EXPECT_TRUE(png.DrawnNear(ex, ey));
    EXPECT_TRUE(png.DrawnNear(nx, ny));
    // The sight line from 1 to 2; none between 2 and 3, nothing in the empty corner.
    EXPECT_TRUE(png.DrawnNear((sx + ex) / 2, sy, 1));
    EXPECT_FALSE(png.DrawnNear((ex + nx) / 2, (ey + ny) / 2, 3));
    EXPECT_FALSE(png.DrawnNear(ex, ny, 3));
    std::remove(path.c_str());
}

TEST(Plot, AnExtentBeyondTheRangeOfDoubleIsDrawn) {
    // East and north from -1.7e308 to 1.7e308: their difference is infinite.
    const double far = 1.7e308;
    const std::vector<Record> records = {At(S, "1", far, -far), At(S, "2", -far, far), At(S, "3", 0, 0)};
    const Survey survey = BuildSurvey(records, Files(1));
    const std::string path = TempPath("far.png");
    std::string error;
    EXPECT_TRUE(WritePlot(path, PlotFormat::Png, survey, {}, error)) << error;
    std::remove(path.c_str());
}

TEST(Plot, EveryFormatIsWrittenAlsoForAnEmptySurvey) {
    const std::vector<Record> records = {Make(O, "2")};
    const Survey empty = BuildSurvey(records, Files(1));
    const std::vector<std::pair<const char*, PlotFormat>> formats = {
        {"e.png", PlotFormat::Png}, {"e.svg", PlotFormat::Svg}, {"e.pdf", PlotFormat::Pdf}};
    for (const auto& [name, format] : formats) {
        PlotFormat parsed{};
        ASSERT_TRUE(PlotFormatOf(std::string("/x/") + name, parsed));
        EXPECT_EQ(parsed, format);
        const std::string path = TempPath(name);
        std::string error;
        EXPECT_TRUE(WritePlot(path, format, empty, {}, error)) << name << ": " << error;
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr) << name;
        EXPECT_NE(std::fgetc(file), EOF) << name;
        std::fclose(file);
        std::remove(path.c_str());
    }
    PlotFormat unused{};
    EXPECT_FALSE(PlotFormatOf("plan.jpg", unused));
    EXPECT_FALSE(PlotFormatOf("plan", unused));
    std::string error;
    EXPECT_FALSE(WritePlot("/nonexistent-folder/plan.png", PlotFormat::Png, empty, {}, error));
    EXPECT_FALSE(error.empty());
}

// A survey of clusters, as a large recording has them: count points in 40 clusters of up to 60 m
// across within a square of side metres, every seventh a station, from a fixed seed.
std::vector<Record> ClusteredRecords(std::size_t count, double side) {
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11U) / 9007199254740992.0;
    };
    std::vector<std::pair<double, double>> centres;
    for (int k = 0; k < 40; ++k)
        centres.emplace_back(5000 + next() * side, 2000 + next() * side);
    std::vector<Record> records;
    for (std::size_t k = 0; k < count; ++k) {
        const auto& [x, y] = centres[k % centres.size()];
        const double r = 30 * next() * next(), a = 6.283185307 * next();
        records.push_back(
            At(k % 7 == 0 ? S : P, std::to_string(k), x + r * std::cos(a), y + r * std::sin(a)));
    }
    return records;
}

bool IsStandardScale(double denominator) {
    for (double power = 100; power <= 1e9; power *= 10)
        for (const double m : {1.0, 2.0, 5.0})
            if (denominator == m * power)
                return true;
    return false;
}

TEST(Plot, NamesNeverOverlapAndTheScaleIsTheLargestStandardOneThatFits) {
    struct Case {
        const char* what;
        std::vector<Record> records;
        const char* paper;
    };
    std::vector<Record> line;
    for (int k = 0; k < 400; ++k) // 10 cm apart: a pile of names at one place
        line.push_back(At(k % 50 == 0 ? S : P, "P" + std::to_string(k), 100 + 0.1 * k, 200 + 0.05 * k));
    const std::vector<Case> cases = {
        {"dense clusters", ClusteredRecords(200000, 4000), "auto"},
        {"clusters on A4", ClusteredRecords(5000, 800), "a4"},
        {"a row of close points", line, "auto"},
        {"a row on A3 portrait", line, "a3-portrait"},
        {"one point", {At(S, "1", 10, 20)}, "auto"},
    };
    // ISO A sizes in points, portrait.
    const std::vector<std::pair<double, double>> sizes = {
        {595.28, 841.89}, {841.89, 1190.55}, {1190.55, 1683.78}, {1683.78, 2383.94}, {2383.94, 3370.39}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Survey survey = BuildSurvey(c.records, Files(1));
        plan::PlanOptions options;
        ASSERT_TRUE(plan::ParsePaper(c.paper, options));
        const plan::CPlan plan(survey, options);

        const bool isA = std::any_of(sizes.begin(), sizes.end(), [&](const auto& size) {
            const auto near = [](double a, double b) { return std::abs(a - b) < 0.1; };
            return (near(plan.Width(), size.first) && near(plan.Height(), size.second)) ||
                   (near(plan.Width(), size.second) && near(plan.Height(), size.first));
        });
        EXPECT_TRUE(isA) << plan.Width() << " x " << plan.Height();
        if (std::string(c.paper) == "a3-portrait") {
            EXPECT_NEAR(plan.Width(), 841.89, 0.1);
            EXPECT_NEAR(plan.Height(), 1190.55, 0.1);
        }
        if (std::string(c.paper) == "a4") {
            EXPECT_NEAR(std::min(plan.Width(), plan.Height()), 595.28, 0.1);
        }

        // Every point on the map, and at the next larger scale of the series some would not be: the
        // survey spans at least 1/2.5 of the map along one axis, less the room kept at its edges.
        EXPECT_TRUE(IsStandardScale(plan.ScaleDenominator())) << plan.ScaleDenominator();
        const plan::LabelBox map = plan.MapBox();
        const PlanBounds bounds = BoundsOf(survey);
        EXPECT_GE(plan.PageX(bounds.minEast), map.x0);
        EXPECT_LE(plan.PageX(bounds.maxEast), map.x1);
        EXPECT_LE(plan.PageY(bounds.maxNorth), map.y1);
        EXPECT_GE(plan.PageY(bounds.minNorth), map.y0);
        if (plan.ScaleDenominator() > 100) {
            const double spanX =
                (plan.PageX(bounds.maxEast) - plan.PageX(bounds.minEast)) / (map.x1 - map.x0);
            const double spanY =
                (plan.PageY(bounds.minNorth) - plan.PageY(bounds.maxNorth)) / (map.y1 - map.y0);
            EXPECT_GT(std::max(spanX, spanY), 0.3);
        }

        // No two names overlap (a sweep along x), and each lies on the map.
        std::vector<plan::LabelBox> boxes = plan.Labels();
        EXPECT_FALSE(boxes.empty());
        std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.x0 < b.x0; });
        std::size_t overlaps = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(boxes[i].x0 >= map.x0 && boxes[i].x1 <= map.x1 && boxes[i].y0 >= map.y0 &&
                        boxes[i].y1 <= map.y1);
            for (std::size_t j = i + 1; j < boxes.size() && boxes[j].x0 < boxes[i].x1; ++j)
                overlaps += boxes[i].Overlaps(boxes[j]) ? 1 : 0;
        }
        EXPECT_EQ(overlaps, 0U);
    }
}

TEST(Plot, ADenseSurveyIsShadedAndTheRestStaysMarked) {
    const std::vector<Record> many = ClusteredRecords(200000, 4000);
    const Survey dense = BuildSurvey(many, Files(1));
    const plan::CPlan plan(dense, {});
    EXPECT_TRUE(plan.Shaded());
    // Only the points outside the crowded cells keep a mark of their own.
    EXPECT_LT(plan.MarkCount(), dense.points.size() / 4);
    const std::vector<Record> some = ClusteredRecords(200, 4000);
    const Survey few = BuildSurvey(some, Files(1));
    const plan::CPlan sparse(few, {});
    EXPECT_FALSE(sparse.Shaded());
    EXPECT_EQ(sparse.MarkCount(), few.points.size());
}

TEST(Plot, PaperNames) {
    const std::vector<std::tuple<const char*, int, plan::Orientation>> good = {
        {"auto", -1, plan::Orientation::Auto},
        {"a4", 0, plan::Orientation::Auto},
        {"A0", 4, plan::Orientation::Auto},
        {"a3-landscape", 1, plan::Orientation::Landscape},
        {"a1-Portrait", 3, plan::Orientation::Portrait}};
    for (const auto& [text, paper, orientation] : good) {
        plan::PlanOptions options;
        ASSERT_TRUE(plan::ParsePaper(text, options)) << text;
        EXPECT_EQ(options.paper, paper) << text;
        EXPECT_EQ(options.orientation, orientation) << text;
    }
    for (const char* bad : {"a5", "a", "letter", "a4-", "-landscape", "auto-landscape", "a4 landscape", ""}) {
        plan::PlanOptions options;
        EXPECT_FALSE(plan::ParsePaper(bad, options)) << bad;
    }
}

TEST(Plot, SvgTextsAreEscapedAndValidUtf8) {
    std::ostringstream out;
    {
        plan::CSvgCanvas canvas(out, 100, 50, "a & b");
        canvas.Text(1, 2, "x<y>&\"z\" \x01\xFF\xC3\xA9", plan::Font{}, plan::Anchor::Middle, {}, 10);
        canvas.PushClip(0, 0, 10, 10);
        canvas.Finish();
    }
    const std::string text = out.str();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str())) << text;
    const pugi::xml_node svg = document.child("svg");
    EXPECT_STREQ(svg.attribute("viewBox").value(), "0 0 100 50");
    EXPECT_STREQ(svg.child("title").text().get(), "a & b");
    // The clip's group is closed by Finish.
    const pugi::xml_node name = document.select_node("//text").node();
    EXPECT_STREQ(name.text().get(), "x<y>&\"z\" \xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9");
    EXPECT_STREQ(name.attribute("text-anchor").value(), "middle");
    EXPECT_STREQ(name.attribute("textLength").value(), "10");
}

} // namespace
