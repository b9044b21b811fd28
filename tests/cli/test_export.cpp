// The survey that the exports make of the records, the DXF text rules and the drawn plan.
#include "cli/export/Dxf.h"
#include "cli/export/GeoJson.h"
#include "cli/export/LandXml.h"
#include "cli/export/Ogr.h"
#include "cli/export/ProjLonLat.h"
#include "cli/export/Sqlite.h"
#include "cli/export/Survey.h"
#include "cli/export/TextBuffer.h"
#include "cli/export/XmlWriter.h"
#include "cli/plan/Plot.h"
#include "cli/plan/SvgCanvas.h"

#include <cairo.h>
#include <cpl_string.h>
#include <fmt/format.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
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

// An observation on a line of its own: Hz, V in degrees, SD in metres.
Record Sighted(const std::string& name, std::uint32_t line, double hz, std::optional<double> v,
               std::optional<double> sd) {
    Record record = Make(O, name);
    record.line = line;
    record.horizontalAngle = hz;
    record.verticalAngle = v;
    record.slopeDistance = sd;
    return record;
}

Record StationAt(const std::string& name, std::uint32_t line, double x, double y, std::optional<double> z) {
    Record record = At(S, name, x, y);
    record.line = line;
    record.z = z;
    return record;
}

double Dms(double d, double m, double s) { return d + m / 60 + s / 3600; }

// The point the observation of the survey at index (in the order of the records) fixes, or null.
const SurveyPoint* PointOf(const Survey& survey, std::size_t index) {
    for (const Setup& setup : survey.setups)
        for (std::size_t o = 0; o < setup.observations.size(); ++o)
            if (setup.observations[o] == &survey.records[index] && setup.sights[o].point != kNoPoint)
                return &survey.points[setup.sights[o].point];
    return nullptr;
}

TEST(Survey, SetupsAreStationsThatObservationsWithADistanceFollow) {
    const std::vector<Record> records = {
        StationAt("1", 1, 0, 0, 0),          // setup: an observation with a distance follows
        Sighted("2", 2, 0, 90, 10),          //
        StationAt("2", 3, 10, 0, 0),         // the instrument's coordinates for 2: a point
        Sighted("3", 4, 90, 90, 10),         // still from 1
        StationAt("50", 5, 5, 5, 0),         // a backsight's known point; only angles follow it
        Sighted("50", 6, 45, 90, {}),        // the backsight of the setup after it
        StationAt("9", 7, 20, 0, 0),         // setup
        Sighted("4", 8, 180, 90, 5),         //
        At(P, "10", 6, 6),                   //
        Sighted("5", 2, 0, 90, 3),           // another file, before any station
        At(RecordKind::Values, "", 1, 1, 1), // values before a record: no point
    };
    std::vector<Record> input = records;
    input[9].file = 1;
    input[10].file = 1;
    const Survey survey = BuildSurvey(input, Files(2));
    ASSERT_EQ(survey.setups.size(), 3u);
    EXPECT_EQ(survey.setups[0].station, &survey.records[0]);
    EXPECT_EQ(survey.setups[0].observations,
              (std::vector<const SurveyRecord*>{&survey.records[1], &survey.records[3]}));
    EXPECT_EQ(survey.setups[1].station, &survey.records[6]);
    EXPECT_EQ(survey.setups[1].observations,
              (std::vector<const SurveyRecord*>{&survey.records[5], &survey.records[7]}));
    EXPECT_TRUE(survey.setups[1].sights[0].backsight);
    EXPECT_FALSE(survey.setups[1].sights[1].backsight);
    EXPECT_EQ(survey.setups[2].station, nullptr);
    EXPECT_EQ(survey.setups[2].observations, (std::vector<const SurveyRecord*>{&survey.records[9]}));

    std::vector<std::tuple<std::string, bool, bool>> points;
    for (const SurveyPoint& point : survey.points)
        points.emplace_back(point.record->Name(), point.station, point.computed);
    EXPECT_EQ(points, (std::vector<std::tuple<std::string, bool, bool>>{{"1", true, false},
                                                                        {"2", false, false},
                                                                        {"3", false, true},
                                                                        {"50", false, false},
                                                                        {"9", true, false},
                                                                        {"4", false, true},
                                                                        {"10", false, false}}));
    // Each observation fixes its own point: 2 the recorded one, 3 the computed one.
    EXPECT_EQ(PointOf(survey, 1)->record, &survey.records[2]);
    EXPECT_EQ(PointOf(survey, 3)->record, &survey.records[3]);
    EXPECT_EQ(PointOf(survey, 5), nullptr); // a backsight fixes none
    EXPECT_EQ(survey.Target(survey.records[5])->record, &survey.records[4]);
}

TEST(Survey, RecordedCoordinatesBelongToAnObservationOnlyOnTheNextLine) {
    // 43 observed on line 2; a point 43 on line 5 (after other lines) is another one, not its coordinates.
    std::vector<Record> records = {StationAt("1", 1, 0, 0, 0), Sighted("43", 2, 0, 90, 10),
                                   StationAt("43", 5, 0.1, 0, 0), Sighted("6", 6, 90, 90, 1)};
    const Survey survey = BuildSurvey(records, Files(1));
    ASSERT_EQ(survey.points.size(), 4u);
    EXPECT_TRUE(survey.points[1].computed);
    EXPECT_NEAR(survey.points[1].x, 10, 1e-12);
    EXPECT_FALSE(survey.points[2].computed);
    EXPECT_TRUE(survey.differences.empty());
}

TEST(Survey, PolarObservationsAreReduced) {
    // survey-d1: station 1 at 0/0/0, ih 1.645; th 1.459 recorded before point 3, whose coordinates the
    // instrument gave as X 6.466 Y 1.564 Z 0.038.
    Record station = StationAt("1", 3, 0, 0, 0);
    station.instrumentHeight = 1.645;
    station.instrumentHeightLater = true;
    Record three = Sighted("3", 12, Dms(13, 35, 41), Dms(91, 16, 18), 6.654);
    Record before = Sighted("2", 9, Dms(340, 1, 5), Dms(91, 16, 19), 6.552);
    before.targetHeight = 1.459; // from the line after it: not its own
    before.targetHeightLater = true;
    Record horizontal = Make(O, "4"); // HD and Hz without V: plan only
    horizontal.line = 13;
    horizontal.horizontalAngle = 90;
    horizontal.horizontalDistance = 2;
    const Record noV = Sighted("5", 14, 45, {}, 3); // SD without V: nothing
    const std::vector<Record> records = {station, before, three, horizontal, noV};
    const Survey survey = BuildSurvey(records, Files(1));
    const SurveyPoint* point = PointOf(survey, 2);
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(point->computed);
    EXPECT_NEAR(point->x, 6.466, 0.001);
    EXPECT_NEAR(point->y, 1.564, 0.001);
    ASSERT_TRUE(point->z.has_value());
    EXPECT_NEAR(*point->z, 0.038, 0.001);
    // Point 2 came before any target height: no Z.
    ASSERT_NE(PointOf(survey, 1), nullptr);
    EXPECT_FALSE(PointOf(survey, 1)->z.has_value());
    point = PointOf(survey, 3);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->x, 0); // exact along an axis
    EXPECT_EQ(point->y, 2);
    EXPECT_FALSE(point->z.has_value());
    EXPECT_EQ(PointOf(survey, 4), nullptr);
}

TEST(Survey, TheHeightsInForceAreTheLastRecordedBeforeTheObservation) {
    struct Case {
        const char* what;
        // record index, 'i' or 't', value, recorded on a line after the record's own
        std::vector<std::tuple<std::size_t, char, double, bool>> heights;
        std::optional<double> zA, zB;
    };
    // Station (line 1, Z 100), level observations A (line 2) and B (line 4).
    const std::vector<Case> cases = {
        {"both after the station", {{0, 'i', 1.5, true}, {0, 't', 1.2, true}}, 100.3, 100.3},
        {"th on A's own line: A's, and B's", {{0, 'i', 1.5, true}, {1, 't', 1.0, false}}, 100.5, 100.5},
        {"th after A: B's only", {{0, 'i', 1.5, true}, {1, 't', 1.0, true}}, std::nullopt, 100.5},
        {"a later ih replaces the earlier",
         {{0, 'i', 1.5, true}, {0, 't', 1.0, true}, {1, 'i', 1.7, true}},
         100.5,
         100.7},
        {"th on B's own line",
         {{0, 'i', 1.5, true}, {0, 't', 1.0, true}, {2, 't', 0.5, false}},
         100.5,
         101.0},
        {"no ih", {{0, 't', 1.0, true}}, std::nullopt, std::nullopt},
        {"no th", {{0, 'i', 1.5, true}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<Record> records = {StationAt("1", 1, 0, 0, 100), Sighted("A", 2, 0, 90, 5),
                                       Sighted("B", 4, 90, 90, 10)};
        for (const auto& [index, kind, value, later] : c.heights) {
            Record& record = records[index];
            (kind == 'i' ? record.instrumentHeight : record.targetHeight) = value;
            (kind == 'i' ? record.instrumentHeightLater : record.targetHeightLater) = later;
        }
        const Survey survey = BuildSurvey(records, Files(1));
        for (const auto& [index, z] : {std::pair{1, c.zA}, std::pair{2, c.zB}}) {
            const SurveyPoint* point = PointOf(survey, static_cast<std::size_t>(index));
            ASSERT_NE(point, nullptr) << c.what;
            EXPECT_EQ(point->z.has_value(), z.has_value()) << c.what << ", point " << index;
            if (point->z && z) {
                EXPECT_NEAR(*point->z, *z, 1e-9) << c.what << ", point " << index;
            }
        }
    }
}

TEST(Survey, HzIsTakenAsRecordedAndTheBacksightIsNotReduced) {
    // Station 2 at 0/0 oriented on 50 at 10/0 (azimuth 0); the backsight's circle reading is 30°, its
    // distance 10 m. The instrument records Hz oriented: a foresight at Hz 90 lies east of the station.
    std::vector<Record> records = {At(P, "50", 10, 0), Sighted("50", 2, 30, 90, {}),
                                   StationAt("2", 3, 0, 0, {}), Sighted("7", 4, 90, 90, 5)};
    records[1].horizontalDistance = 10;
    records[0].line = 1;
    const Survey survey = BuildSurvey(records, Files(1));
    ASSERT_EQ(survey.setups.size(), 2u); // with a distance it is no backsight: from an unknown station
    EXPECT_EQ(survey.setups[0].station, nullptr);
    EXPECT_FALSE(survey.setups[0].sights[0].backsight);
    records[1].horizontalDistance.reset();
    const Survey oriented = BuildSurvey(records, Files(1));
    EXPECT_TRUE(oriented.setups[0].sights[0].backsight);
    EXPECT_EQ(PointOf(oriented, 1), nullptr);
    const SurveyPoint* point = PointOf(oriented, 3);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->x, 0);
    EXPECT_EQ(point->y, 5);
    EXPECT_EQ(oriented.points.size(), 3u);
}

TEST(Survey, AStationWithoutCoordinatesFixesNoPoint) {
    Record station = Make(S, "1");
    station.line = 1;
    station.instrumentHeight = 1.5;
    const std::vector<Record> records = {station, Sighted("2", 2, 0, 90, 10)};
    const Survey survey = BuildSurvey(records, Files(1));
    ASSERT_EQ(survey.setups.size(), 1u);
    EXPECT_EQ(survey.setups[0].station, &survey.records[0]);
    EXPECT_TRUE(survey.points.empty());
}

TEST(Survey, RecordedCoordinatesAreKeptAndADifferenceIsReported) {
    Record station = StationAt("1", 1, 100, 200, 10);
    station.instrumentHeight = 1.5;
    station.targetHeight = 1.5;
    const std::vector<Record> records = {
        station,
        Sighted("2", 2, 0, 90, 10),
        StationAt("2", 3, 110.004, 200, 10), // 4 mm: agrees
        Sighted("3", 4, 0, 90, 10),
        StationAt("3", 5, 110.1, 200, 10.2), // eccentric: differs
    };
    const Survey survey = BuildSurvey(records, Files(1));
    ASSERT_EQ(survey.points.size(), 3u);
    for (const SurveyPoint& point : survey.points)
        EXPECT_FALSE(point.computed);
    EXPECT_EQ(survey.points[2].x, 110.1);
    ASSERT_EQ(survey.differences.size(), 1u);
    EXPECT_EQ(
        DifferenceText(survey, survey.differences[0]),
        "f0:4: point 3: the coordinates recorded on line 5 (X 110.1 Y 200 Z 10.2) and those computed from "
        "the observation (X 110.0000 Y 200.0000 Z 10.0000) differ by 0.1000 m in plan, 0.2000 m in height; "
        "the recorded ones are kept");
}

TEST(Survey, TargetIsThePointOfTheSameFileAndName) {
    std::vector<Record> records = {
        At(S, "1", 0, 0), At(P, "A", 1, 1), Make(O, "A"), At(P, "A", 2, 2),
        Make(O, "B"),     At(P, "B", 3, 3), Make(O, "C"), At(P, "C", 4, 4, 1),
    };
    const Survey survey = BuildSurvey(records, Files(2));
    EXPECT_EQ(survey.Target(survey.records[2])->record, &survey.records[1]); // the one before, of two
    EXPECT_EQ(survey.Target(survey.records[4])->record, &survey.records[5]); // none before: the one after
    EXPECT_EQ(survey.Target(survey.records[6]), nullptr);                    // only in another file
}

// The spacing by every pair: the median over the points of the distance to the nearest point a
// centimetre away or more.
double SpacingOfEveryPair(const Survey& survey) {
    std::vector<double> nearest;
    for (const SurveyPoint& a : survey.points) {
        std::optional<double> best;
        for (const SurveyPoint& b : survey.points) {
            const double de = a.y - b.y, dn = a.x - b.x;
            const double squared = de * de + dn * dn;
            if (squared >= 1e-4 && (!best || squared < *best))
                best = squared;
        }
        if (best)
            nearest.push_back(std::sqrt(*best));
    }
    if (nearest.empty())
        return 0;
    std::sort(nearest.begin(), nearest.end());
    return nearest[nearest.size() / 2];
}

TEST(Dxf, TheSpacingIsTheMedianDistanceToAPointElsewhere) {
    // Against every pair: clusters of the same mark measured again (within a centimetre), lines along
    // an axis, far points, and no point elsewhere at all.
    std::uint64_t seed = 2463534242u;
    const auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return static_cast<double>(seed % 1000000) / 1000000.0;
    };
    for (int round = 0; round < 40; ++round) {
        std::vector<Record> records;
        const int count = 1 + round * 7;
        for (int i = 0; i < count; ++i) {
            const double pick = next();
            double x = next() * 100, y = next() * 100;
            if (pick < 0.3 && !records.empty()) { // the same mark again
                x = *records.back().x + next() * 0.005;
                y = *records.back().y;
            } else if (pick < 0.5) {
                x = 7; // a line along an axis
            } else if (pick < 0.52) {
                x = 5e6; // far away
            }
            records.push_back(At(P, std::to_string(i), x, y));
        }
        if (round == 1)
            records.assign(5, At(P, "same", 3, 3));
        const Survey survey = BuildSurvey(records, Files(1));
        EXPECT_EQ(PointSpacing(survey), SpacingOfEveryPair(survey)) << "round " << round;
    }
}

TEST(Dxf, TheSpacingOfLargerSurveysIsTheMedianDistanceToAPointElsewhere) {
    // Layouts that suit the strips the places are searched in and layouts that do not (one strip,
    // a strip for each place, a survey whose middle says nothing of its spacing, places closer than a
    // centimetre looked at again and again), on a few thousand points.
    std::uint64_t seed = 88172645463325252u;
    const auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return static_cast<double>(seed % 1000000) / 1000000.0;
    };
    struct Layout {
        const char* name;
        std::function<std::pair<double, double>(int)> at; // X, Y of point i
    };
    const std::vector<Layout> layouts = {
        {"scattered",
         [&](int) {
             return std::pair{next() * 500, next() * 500};
         }},
        {"round stations, a far point",
         [&](int i) {
             if (i == 7)
                 return std::pair{0.0, 0.0};
             const double station = (i % 5) * 300.0, angle = next() * 6.283185307179586, d = next() * 200;
             return std::pair{5e6 + station + d * std::cos(angle), 4e5 + station + d * std::sin(angle)};
         }},
        {"north along one east",
         [&](int) {
             return std::pair{next() * 1000, 12.5};
         }},
        {"east along one north",
         [&](int) {
             return std::pair{-3.0, next() * 1000};
         }},
        {"a dense line across a sparse field",
         [&](int i) {
             return i % 2 == 0 ? std::pair{next() * 1e4, next() * 1e4}
                               : std::pair{next() * 1e4, 5000 + next() * 1e-3};
         }},
        {"a millimetre cluster and a few marks",
         [&](int i) {
             return i % 50 == 0 ? std::pair{next() * 100, next() * 100}
                                : std::pair{20 + next() * 0.005, 30 + next() * 0.005};
         }},
        {"two places, measured again and again",
         [&](int i) {
             return std::pair{i % 2 * 4.0, i % 2 * 3.0};
         }},
        {"pairs so far apart that no span is a double",
         [&](int i) {
             const double far = (i % 4 < 2 ? -1.5e308 : 1.5e308) * (1 - (i / 4) * 1e-4);
             return i % 8 < 4 ? std::pair{next() * 100, next() * 100}
                              : std::pair{static_cast<double>(i % 2), far};
         }},
    };
    for (const Layout& layout : layouts) {
        std::vector<Record> records;
        for (int i = 0; i < 3000; ++i) {
            const auto [x, y] = layout.at(i);
            records.push_back(At(P, std::to_string(i), x, y));
        }
        const Survey survey = BuildSurvey(records, Files(1));
        EXPECT_EQ(PointSpacing(survey), SpacingOfEveryPair(survey)) << layout.name;
    }
}

TEST(Dxf, APlaceMeasuredManyTimesCountsOnceForEachPoint) {
    // Places and how often each was measured; the median runs over the points, not the places.
    struct Case {
        std::vector<std::tuple<double, double, int>> places;
        double expected;
    };
    const std::vector<Case> cases = {
        {{{0, 0, 20000}, {3, 4, 1}}, 5},               // every point is 5 m from the other place
        {{{0, 0, 20000}, {10, 0, 1}, {10, 1, 1}}, 10}, // over the places it would be 1
        {{{0, 0, 1}, {0, 1, 1}, {0, 3, 1}, {9, 9, 20000}}, std::hypot(9, 6)}, // nearest: (0, 3)
        {{{0, 0, 20000}, {0, 0.005, 20000}}, 0}, // within a centimetre: none elsewhere
        {{{0, 0, 40000}}, 0},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        std::vector<Record> records;
        for (const auto& [x, y, times] : cases[c].places)
            for (int i = 0; i < times; ++i)
                records.push_back(At(P, std::to_string(records.size()), x, y));
        EXPECT_EQ(PointSpacing(BuildSurvey(records, Files(1))), cases[c].expected) << "case " << c;
    }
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

    // Number takes a faster way for most values: it must give what rounding to eight decimals gives,
    // also next to halves of 1e-8 and at the edge of the faster way's range.
    const auto rounded = [](double value) {
        std::string text = fmt::format("{:.8f}", value);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
        return text == "-0" && value != 0 ? std::string("0") : text;
    };
    std::uint64_t seed = 88172645463325252u;
    const auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 200000; ++i) {
        const double scale = std::pow(10.0, static_cast<double>(next() % 16) - 8);
        const double decimal = static_cast<double>(next() % 100000000000u) / 1e8;
        // Whole millionths up to 1e7 and a few 1e-9 beside them, where the fastest way ends.
        const double beside = static_cast<double>(next() % 10000000000000u) / 1e6 +
                              (static_cast<double>(next() % 21) - 10) * 1e-9;
        // Multiples of 2^-9 that times 1e8 end in exactly .5: they go to the even neighbour.
        const double half =
            static_cast<double>(next() % 100000000) * std::ldexp(1.0, -9 - static_cast<int>(next() % 4));
        for (double value : {decimal, decimal * scale, (static_cast<double>(next() % 1000000) + 0.5) * 1e-8,
                             33554432.0 - decimal, -decimal * 0.3048, beside, -beside, beside * 1e-6, half,
                             -half, std::nextafter(half, 0.0), std::nextafter(half, 1e9)}) {
            ASSERT_EQ(Number(value), rounded(value)) << fmt::format("{}", value);
        }
    }
}

// A survey of many setups, each a station and a few polar observations, some with the instrument's
// coordinates on the next line: large enough for the writers' pieces and the survey's blocks.
std::vector<Record> ManySetups(std::size_t setups) {
    std::vector<Record> records;
    std::uint32_t line = 0;
    for (std::size_t s = 0; s < setups; ++s) {
        records.push_back(
            StationAt("S" + std::to_string(s), ++line, 1000.0 + static_cast<double>(s), 500, 100));
        records.back().instrumentHeight = 1.5;
        for (int o = 0; o < 6; ++o) {
            const std::string name = "P" + std::to_string(s) + "_" + std::to_string(o);
            records.push_back(Sighted(name, ++line, 60.0 * o + 0.5, 88.25, 10.0 + o));
            records.back().targetHeight = 1.3;
            if (o == 2) {
                records.push_back(At(P, name, 1000.0 + static_cast<double>(s), 510));
                records.back().line = ++line;
            }
        }
    }
    return records;
}

TEST(Survey, WithoutSetupsThePointsAndDifferencesAreTheSame) {
    const std::vector<Record> records = ManySetups(20000);
    CSurveyBuilder full, bare;
    for (const Record& record : records) {
        full.Add(record);
        bare.Add(record);
    }
    const Survey withSetups = full.Finish(Files(1));
    const Survey withoutSetups = bare.Finish(Files(1), {}, false);
    EXPECT_EQ(withSetups.setups.size(), 20000u);
    EXPECT_TRUE(withoutSetups.setups.empty());
    ASSERT_EQ(withSetups.points.size(), withoutSetups.points.size());
    ASSERT_EQ(withSetups.points.size(), 20000u * 7);
    for (std::size_t p = 0; p < withSetups.points.size(); ++p) {
        const SurveyPoint& a = withSetups.points[p];
        const SurveyPoint& b = withoutSetups.points[p];
        ASSERT_EQ(std::make_tuple(a.record->index, a.station, a.computed, a.x, a.y, a.z),
                  std::make_tuple(b.record->index, b.station, b.computed, b.x, b.y, b.z))
            << p;
    }
    // The recorded point 2 of each setup lies 10 m off what its observation gives.
    ASSERT_EQ(withSetups.differences.size(), 20000u);
    ASSERT_EQ(withoutSetups.differences.size(), 20000u);
    EXPECT_EQ(DifferenceText(withSetups, withSetups.differences.back()),
              DifferenceText(withoutSetups, withoutSetups.differences.back()));
    // Every observation fixes its point, across the blocks the reductions go in, and the point
    // computed lies at the observation's distance from its own station (stations 1 m apart).
    for (const exporting::Setup& setup : withSetups.setups)
        for (std::size_t o = 0; o < setup.sights.size(); ++o) {
            ASSERT_NE(setup.sights[o].point, kNoPoint);
            const SurveyPoint& point = withSetups.points[setup.sights[o].point];
            if (!point.computed)
                continue;
            const double horizontal = (10.0 + static_cast<double>(o)) * std::sin(88.25 * M_PI / 180);
            ASSERT_NEAR(std::hypot(point.x - *setup.station->X(), point.y - *setup.station->Y()), horizontal,
                        1e-3)
                << setup.station->Name() << " " << o;
        }
}

TEST(Exports, ASortOnThreadsSortsAsOneSort) {
    // Sizes that split into parts unevenly, values repeated across the parts.
    std::uint64_t seed = 1181783497276652981u;
    for (const std::size_t size : {std::size_t{65535}, std::size_t{65536}, std::size_t{200003}}) {
        std::vector<std::pair<int, int>> items(size);
        for (auto& [a, b] : items) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            a = static_cast<int>(seed % 1000);
            b = static_cast<int>((seed >> 20) % 7);
        }
        std::vector<std::pair<int, int>> expected = items;
        std::sort(expected.begin(), expected.end());
        SortInParallel(items, std::less<>());
        EXPECT_EQ(items, expected) << size;
    }
}

TEST(Exports, PiecesWrittenOnThreadsComeInOrder) {
    std::string text;
    std::size_t ends = 0;
    FormatInOrder<std::string>(
        100003, 97,
        [](std::size_t begin, std::size_t end, std::string& piece) {
            for (std::size_t i = begin; i < end; ++i)
                piece += std::to_string(i) + ",";
        },
        [&](const std::string& piece, std::size_t end) {
            text += piece;
            EXPECT_EQ(end, std::min<std::size_t>(100003, (++ends) * 97));
        });
    std::string expected;
    for (std::size_t i = 0; i < 100003; ++i)
        expected += std::to_string(i) + ",";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(ends, (100003u + 96) / 97);
    // An exception of a piece reaches the caller, after the others have ended.
    EXPECT_THROW(FormatInOrder<CTextBuffer>(
                     1000, 10,
                     [](std::size_t begin, std::size_t, CTextBuffer&) {
                         if (begin == 500)
                             throw std::runtime_error("piece");
                     },
                     [](const CTextBuffer&, std::size_t) {}),
                 std::runtime_error);
}

TEST(Exports, LargeSurveysAreWrittenWholeAndInOrder) {
    const Survey survey = BuildSurvey(ManySetups(3000), Files(1));
    ASSERT_EQ(survey.points.size(), 3000u * 7);
    ExportOptions options;
    // DXF: every point's POINT, in order of the points.
    std::ostringstream dxf;
    WriteDxf(dxf, survey, options);
    const std::string dxfText = dxf.str();
    std::size_t at = 0, count = 0;
    for (const SurveyPoint& point : survey.points) {
        const std::string name = "  1\r\n" + std::string(point.record->Name()) + "\r\n  2\r\nNAME\r\n";
        const std::size_t found = dxfText.find(name, at);
        ASSERT_NE(found, std::string::npos) << point.record->Name();
        at = found + name.size();
        ++count;
    }
    EXPECT_EQ(count, survey.points.size());
    const std::string end = "SEQEND\r\n  8\r\nPOINTS\r\n  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    EXPECT_EQ(dxfText.substr(dxfText.size() - end.size()), end);

    // LandXML: a document that parses, with the points and setups in order, numbered through.
    std::ostringstream xml;
    WriteLandXml(xml, survey, options);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(xml.str().c_str()));
    const pugi::xml_node root = document.child("LandXML");
    std::size_t p = 0;
    for (const pugi::xml_node point : root.child("CgPoints").children("CgPoint")) {
        ASSERT_LT(p, survey.points.size());
        EXPECT_EQ(point.attribute("desc").value(), survey.points[p++].record->Name());
    }
    EXPECT_EQ(p, survey.points.size());
    std::size_t number = 0;
    for (const pugi::xml_node setup : root.child("Survey").children("InstrumentSetup")) {
        EXPECT_EQ(setup.attribute("id").value(), "setup" + std::to_string(++number));
        EXPECT_EQ(setup.attribute("stationName").value(), "S" + std::to_string(number - 1));
        EXPECT_EQ(
            std::distance(setup.children("RawObservation").begin(), setup.children("RawObservation").end()),
            6);
    }
    EXPECT_EQ(number, 3000u);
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
    ASSERT_TRUE(WriteProjGeoJson(geojson, survey, options, error)) << error;
    EXPECT_NE(geojson.str().find("\"name\": \"1\", \"station\": false, \"source\": \"recorded\""),
              std::string::npos)
        << geojson.str();
    EXPECT_NE(geojson.str().find("\"name\": \"2\", \"station\": false, \"source\": \"computed\""),
              std::string::npos)
        << geojson.str();
}

std::string Coordinate(double value) {
    char text[kMaxCoordinateChars];
    return std::string(text, WriteGisCoordinate(text, value));
}

TEST(GeoJson, CoordinatesAreCutAsGdalCutsThem) {
    // What GDAL's GeoJSON writer gives with eleven decimals.
    const std::vector<std::pair<double, std::string>> cases = {
        {152.41, "152.41"},
        {34.537932723, "34.537932723"},
        {0.000000009, "0.000000009"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {6.46e-12, "0.0"},                           // "0.00000000001": a one after zeros is noise
        {-6.77e-12, "-0.0"},                         //
        {34.129999999, "34.13"},                     // a run of nines rounds up
        {99999.99999999, "100000.0"},                // and carries
        {-99.9999999999, "-100.0"},                  // into a digit of its own, after the sign
        {895222.30765, "895222.30765"},              // "895222.30764999997"
        {-4560894.150000008, "-4560894.15"},         // zeros after many digits before the point
        {13223614.179993182, "13223614.18"},         // nines there
        {100000.000244140625, "100000.00024414062"}, // an exact half at the eleventh decimal: even
        {1e20, "100000000000000000000.0"},
        {1e50, "100000000000000007629769841091887003294964970946560.0"},
        {-1e51, "-9.99999999999999993e+50"}, // beyond 1e50: an exponent
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(Coordinate(value), expected) << fmt::format("{}", value);
}

// Transforms (east, north) to (east / 1e5, north / 1e5); fails at east 666.
class CScaled final : public CLonLatTransform {
public:
    std::size_t Transform(double* triples, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            if (triples[i * 3] == 666)
                return i;
            triples[i * 3] /= 1e5;
            triples[i * 3 + 1] /= 1e5;
        }
        return count;
    }
    std::string Why(double, double, double) override { return "no reason"; }
};

TEST(GeoJson, TextsAreJsonTextsAndFailuresCloseTheDocument) {
    std::vector<Record> records = {At(P, "[1]", 2e5, 1e5), At(P, "a\"\\\x01\n\x7f/\xD0\x96\xFF", 3e5, 2e5)};
    records[0].code = "{}";
    records[0].z = 152.41;
    records[0].line = 7;
    std::vector<FileResult> files = Files(1);
    files[0].name = "dir/f.dat";
    CScaled scaled;
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(WriteGeoJson(out, BuildSurvey(records, files), "EPSG:1", scaled, {}, error)) << error;
    // Names and codes that read as JSON stay texts; invalid UTF-8 becomes U+FFFD.
    EXPECT_EQ(
        out.str(),
        "{\n\"type\": \"FeatureCollection\",\n\"features\": [\n"
        "{ \"type\": \"Feature\", \"properties\": { \"name\": \"[1]\", \"code\": \"{}\", \"station\": false, "
        "\"source\": \"recorded\", \"file\": \"dir/f.dat\", \"line\": 7 }, \"geometry\": { \"type\": "
        "\"Point\", "
        "\"coordinates\": [ 1.0, 2.0, 152.41 ] } },\n"
        "{ \"type\": \"Feature\", \"properties\": { \"name\": "
        "\"a\\\"\\\\\\u0001\\n\x7f/\xD0\x96\xEF\xBF\xBD\", "
        "\"station\": false, \"source\": \"recorded\", \"file\": \"dir/f.dat\" }, \"geometry\": { \"type\": "
        "\"Point\", \"coordinates\": [ 2.0, 3.0 ] } }\n]\n}\n");

    // The first point that fails ends the run; the points before it make a whole document.
    const struct {
        double north, east;
        const char* error;
    } failures[] = {
        {1e5, 666, "point b cannot be transformed from EPSG:1: no reason"},
        {1e7, 1e5, "cannot write point b: Geometry extent outside of [-180.0,180.0]x[-90.0,90.0] bounds"},
    };
    for (const auto& failure : failures) {
        const std::vector<Record> two = {At(P, "a", 1e5, 1e5), At(P, "b", failure.north, failure.east),
                                         At(P, "c", 1e5, 1e5)};
        std::ostringstream partial;
        EXPECT_FALSE(WriteGeoJson(partial, BuildSurvey(two, Files(1)), "EPSG:1", scaled, {}, error));
        EXPECT_EQ(error, failure.error);
        EXPECT_EQ(partial.str().find("\"b\""), std::string::npos);
        const std::string end = "[ 1.0, 1.0 ] } }\n]\n}\n";
        EXPECT_EQ(partial.str().substr(partial.str().size() - end.size()), end);
    }
    // Longitudes past the antimeridian are the same meridian within it.
    std::ostringstream wrapped;
    ASSERT_TRUE(
        WriteGeoJson(wrapped, BuildSurvey({At(P, "w", 0, 3.8e7)}, Files(1)), "EPSG:1", scaled, {}, error));
    EXPECT_NE(wrapped.str().find("[ 20.0, 0.0 ]"), std::string::npos) << wrapped.str();
}

TEST(GeoJson, PointsTransformedAheadAreThoseOfTheWritersOwnCalls) {
    // Blocks of points on the transformation's thread: the same document and the same first failure,
    // with its reason, as the writer's own calls give; a writer that stops early stops the thread.
    const struct {
        std::size_t failAt; // the point at east 666, or none
        double north;       // of every point: 1e7 is beyond latitude's range
    } cases[] = {{SIZE_MAX, 1e5}, {9000, 1e5}, {4095, 1e5}, {SIZE_MAX, 1e7}};
    for (const auto& c : cases) {
        std::vector<Record> records;
        for (std::size_t i = 0; i < 10000; ++i)
            records.push_back(
                At(P, std::to_string(i), c.north, i == c.failAt ? 666 : static_cast<double>(i) + 0.5));
        const Survey survey = BuildSurvey(records, Files(1));
        CScaled scaled;
        std::ostringstream direct, ahead;
        std::string directError, aheadError;
        const bool written = WriteGeoJson(direct, survey, "EPSG:1", scaled, {}, directError);
        {
            CLonLatAhead transform(survey, scaled);
            EXPECT_EQ(WriteGeoJson(ahead, survey, "EPSG:1", transform, {}, aheadError), written);
        }
        EXPECT_EQ(written, c.failAt == SIZE_MAX && c.north < 1e6);
        EXPECT_EQ(aheadError, directError);
        EXPECT_TRUE(ahead.str() == direct.str()) << c.failAt;
    }
}

TEST(LandXml, ControlCharactersThatXmlCannotHoldAreReplaced) {
    std::vector<Record> records = {At(S, "a\x01<b", 1, 2), Sighted("c&\x1F", 2, 0, 90, 1)};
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

TEST(Xml, TheWriterEscapesAndIndentsAsPugixmlSaves) {
    // What pugixml's save gives for the same document with an indent of two spaces.
    std::ostringstream out;
    CXmlWriter xml(out);
    xml.Declaration();
    xml.Start("R");
    xml.Attribute("a", std::string("&<>\"'\t\n\r\x01 x", 11));
    xml.Start("E");
    xml.Text("&<>\"'\t\n\r\x1f");
    xml.End();
    xml.Start("F");
    xml.Start("G");
    xml.Attribute("x", "1");
    xml.End();
    xml.End();
    xml.Start("H");
    xml.Start("I");
    xml.Text("t");
    xml.Finish();
    EXPECT_EQ(out.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<R a=\"&amp;&lt;>&quot;'&#09;&#10;&#13;&#01; x\">\n"
                         "  <E>&amp;&lt;&gt;\"'\t\n\r&#31;</E>\n"
                         "  <F>\n"
                         "    <G x=\"1\" />\n"
                         "  </F>\n"
                         "  <H>\n"
                         "    <I>t</I>\n"
                         "  </H>\n"
                         "</R>\n");
}

TEST(LandXml, MadeNamesThatMeetAnotherAreToldApart) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::uint32_t>> points; // name, line
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"distinct lines", {{"C", 1}, {"C", 2}, {"D", 3}}, {"C@1", "C@2", "D"}},
        {"a recorded name like a made one", {{"A", 3}, {"A@3", 4}, {"A", 5}}, {"A@3", "A@3~2", "A@5"}},
        {"no lines", {{"B", 0}, {"B", 0}, {"B", 0}}, {"B@0", "B@0~2", "B@0~3"}},
        {"one line, two points", {{"E", 7}, {"E", 7}, {"F", 8}}, {"E@7", "E@7~2", "F"}},
    };
    for (const Case& c : cases) {
        std::vector<Record> records;
        for (const auto& [name, line] : c.points) {
            records.push_back(At(P, name, 1, 2));
            records.back().line = line;
        }
        const Survey survey = BuildSurvey(records, Files(1));
        std::ostringstream out;
        WriteLandXml(out, survey, ExportOptions{});
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(out.str().c_str())) << c.what;
        std::vector<std::string> names;
        for (const pugi::xml_node point : document.child("LandXML").child("CgPoints").children("CgPoint"))
            names.emplace_back(point.attribute("name").value());
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(LandXml, NamesAreUniqueAndEveryRecordHasItsPlace) {
    Record station = StationAt("1", 3, 0, 0, 0);
    station.instrumentHeight = 1.5;
    station.instrumentHeightLater = true;
    station.targetHeight = 1.0;
    station.targetHeightLater = true;
    Record heightOnly = Make(O, "9"); // a line with a height only, before any setup
    heightOnly.line = 1;
    heightOnly.z = 12.25;
    Record eccentric = Make(O, "7"); // a line whose values the module does not pass
    eccentric.line = 6;
    Record raised = Sighted("8", 8, 90, 90, 5);
    raised.instrumentHeight = 1.6; // from the next line: a new height for what follows
    raised.instrumentHeightLater = true;
    std::vector<Record> records = {
        heightOnly,
        Sighted("5", 1, 10, 90, 4),  // before any station
        Sighted("0", 2, 30, 90, {}), // the backsight
        station,
        Sighted("2", 4, 0, 90, 10),
        StationAt("2", 5, 10, 0, 0), // 2 with recorded coordinates
        eccentric,
        Sighted("2", 7, 180, 90, 10), // a second 2, computed
        raised,
        Sighted("3", 9, 270, 90, 5),
    };
    const Survey survey = BuildSurvey(records, Files(1));
    std::ostringstream out;
    WriteLandXml(out, survey, ExportOptions{});
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(out.str().c_str())) << out.str();
    const pugi::xml_node root = document.child("LandXML");

    std::vector<std::string> points;
    for (const pugi::xml_node point : root.child("CgPoints").children("CgPoint"))
        points.push_back(std::string(point.attribute("name").value()) + "|" +
                         point.attribute("desc").value() + "|" + point.attribute("role").value() + "|" +
                         point.text().get());
    EXPECT_EQ(points, (std::vector<std::string>{"1|1||0 0 0", "2@5|2||10 0 0", "2@7|2|calculated|-10 0 0.5",
                                                "8|8|calculated|0 5 0.5", "3|3|calculated|0 -5 0.6"}));
    const pugi::xml_node loose = root.child("CgPoints").child("Feature");
    EXPECT_STREQ(loose.attribute("name").value(), "9");
    EXPECT_TRUE(loose.find_child_by_attribute("Property", "label", "z"));
    EXPECT_STREQ(loose.find_child_by_attribute("Property", "label", "z").attribute("value").value(), "12.25");

    std::vector<pugi::xml_node> setups;
    for (const pugi::xml_node setup : root.child("Survey").children("InstrumentSetup"))
        setups.push_back(setup);
    ASSERT_EQ(setups.size(), 3u); // the one before any station, and 1 with two instrument heights
    EXPECT_STREQ(setups[0].attribute("stationName").value(), "");
    EXPECT_STREQ(setups[0].attribute("instrumentHeight").value(), "0");
    EXPECT_EQ(std::distance(setups[0].children("FieldNote").begin(), setups[0].children("FieldNote").end()),
              2);
    EXPECT_STREQ(setups[1].attribute("stationName").value(), "1");
    EXPECT_STREQ(setups[1].attribute("instrumentHeight").value(), "1.5");
    EXPECT_FALSE(setups[1].child("FieldNote"));
    EXPECT_STREQ(setups[1].child("InstrumentPoint").attribute("pntRef").value(), "1");
    EXPECT_STREQ(setups[1].child("Backsight").attribute("circle").value(), "30");
    EXPECT_STREQ(setups[1].child("RawObservation").attribute("purpose").value(), "backsight");
    EXPECT_FALSE(setups[1].child("RawObservation").attribute("azimuth"));
    EXPECT_STREQ(setups[1].child("Feature").attribute("name").value(), "7");
    std::vector<std::string> targets;
    for (const pugi::xml_node raw : setups[1].children("RawObservation"))
        targets.push_back(raw.child("TargetPoint").attribute("pntRef").value());
    EXPECT_EQ(targets, (std::vector<std::string>{"", "2@5", "2@7", "8"}));
    EXPECT_STREQ(setups[2].attribute("stationName").value(), "1");
    EXPECT_STREQ(setups[2].attribute("instrumentHeight").value(), "1.6");
    EXPECT_STREQ(setups[2].child("RawObservation").child("TargetPoint").attribute("pntRef").value(), "3");
    // No element without content or attributes.
    for (const pugi::xpath_node node : document.select_nodes("//*"))
        EXPECT_TRUE(node.node().first_attribute() || node.node().first_child()) << node.node().name();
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

TEST(Plot, SetupsAndTheirSightLinesAreDrawnWhereTheCoordinatesSay) {
    // Station 1; point 2 20 m east of it, point 3 10 m north, both with recorded coordinates; point 4
    // 10 m south, computed.
    const std::vector<Record> records = {
        StationAt("1", 1, 100, 200, {}), Sighted("2", 2, 90, 90, 20),     StationAt("2", 3, 100, 220, {}),
        Sighted("3", 4, 0, 90, 10),      StationAt("3", 5, 110, 200, {}), Sighted("4", 6, 180, 90, 10),
    };
    const Survey survey = BuildSurvey(records, Files(1));
    ASSERT_EQ(survey.points.size(), 4u);
    EXPECT_TRUE(survey.points[0].station);
    const plan::CPlan layout(survey, {});
    // PNG pixels at the default 150 dpi.
    constexpr double kPx = 150.0 / 72;
    const auto page = [&](const SurveyPoint& p) {
        return std::pair{layout.PageX(p.y) * kPx, layout.PageY(p.x) * kPx};
    };
    const auto [sx, sy] = page(survey.points[0]);
    const auto [ex, ey] = page(survey.points[1]);
    const auto [nx, ny] = page(survey.points[2]);
    const auto [cx, cy] = page(survey.points[3]);
    // Y east to the right, X north up.
    EXPECT_GT(ex, sx + 100);
    EXPECT_NEAR(ey, sy, 1e-9);
    EXPECT_LT(ny, sy - 50);
    EXPECT_NEAR(nx, sx, 1e-9);
    EXPECT_GT(cy, sy + 50);

    const std::string path = TempPath("plan.png");
    std::string error;
    ASSERT_TRUE(WritePlot(path, PlotFormat::Png, survey, {}, error)) << error;
    Png png(path);
    ASSERT_TRUE(png.Ok());
    EXPECT_EQ(png.Width(), static_cast<int>(std::lround(layout.Width() * kPx)));
    EXPECT_TRUE(png.DrawnNear(sx, sy));
    EXPECT_TRUE(png.DrawnNear(ex, ey));
    EXPECT_TRUE(png.DrawnNear(nx, ny));
    EXPECT_TRUE(png.DrawnNear(cx, cy));
    // The sight lines from 1 to 2 and to the computed 4; none between 2 and 3, nothing in the empty corner.
    EXPECT_TRUE(png.DrawnNear((sx + ex) / 2, sy, 1));
    EXPECT_TRUE(png.DrawnNear(sx, (sy + cy) / 2, 1));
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

TEST(Plot, ThePaperWeighsAPlaceByHowOftenItWasMeasured) {
    // A row of points half a metre apart between two far corners wants a large sheet; measured again and
    // again, the corners are most of the points and their spacing chooses.
    std::vector<Record> records = {At(P, "c1", 0, 0), At(P, "c2", 300, 300)};
    for (int i = 0; i < 40; ++i)
        records.push_back(At(P, "r" + std::to_string(i), 150, 100 + 0.5 * i));
    const plan::CPlan row(BuildSurvey(records, Files(1)), {});
    for (int i = 0; i < 30000; ++i)
        records.push_back(At(P, "c" + std::to_string(i % 2 + 1), i % 2 == 0 ? 0 : 300, i % 2 == 0 ? 0 : 300));
    const plan::CPlan repeated(BuildSurvey(records, Files(1)), {});
    const plan::CPlan corners(BuildSurvey({At(P, "c1", 0, 0), At(P, "c2", 300, 300)}, Files(1)), {});
    EXPECT_EQ(repeated.PaperName(), corners.PaperName());
    EXPECT_NE(row.PaperName(), corners.PaperName());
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

TEST(Plot, TheProgramsSvgIsTheStreamWritersWhichNeedsNoCairo) {
    const std::vector<Record> records = ClusteredRecords(3000, 500);
    const Survey survey = BuildSurvey(records, Files(1));
    PlotOptions options;
    options.plan.date = "2027-01-02";
    const std::string path = TempPath("stream.svg");
    std::string error;
    ASSERT_TRUE(WritePlot(path, PlotFormat::Svg, survey, options, error)) << error;
    std::ifstream file(path, std::ios::binary);
    std::ostringstream read;
    read << file.rdbuf();
    const std::string written = read.str();
    std::remove(path.c_str());
    std::ostringstream streamed;
    plan::WriteSvgPlan(streamed, plan::CPlan(survey, options.plan), plan::PlanTitle(survey));
    EXPECT_EQ(written, streamed.str());
    EXPECT_NE(written.find("<text"), std::string::npos);
}

TEST(Plot, NamesThatAreNotValidUtf8AreDrawnInEveryFormat) {
    // cairo refuses a text that is not UTF-8 and puts the whole surface in error.
    const std::vector<Record> records = {At(S, "\xFF\x01<&>", 10, 20), At(P, "\xC3\xA9\xE2\x82", 12, 21),
                                         At(P, std::string("a\0b", 3), 11, 22)};
    const Survey survey = BuildSurvey(records, Files(1));
    for (const auto& [name, format] : std::vector<std::pair<const char*, PlotFormat>>{
             {"u.png", PlotFormat::Png}, {"u.svg", PlotFormat::Svg}, {"u.pdf", PlotFormat::Pdf}}) {
        const std::string path = TempPath(name);
        std::string error;
        EXPECT_TRUE(WritePlot(path, format, survey, {}, error)) << name << ": " << error;
        std::remove(path.c_str());
    }
    const plan::CPlan plan(survey, {});
    ASSERT_EQ(plan.Labels().size(), 3U);
    EXPECT_EQ(plan.Labels()[0].text, "\xEF\xBF\xBD\xEF\xBF\xBD<&>");
}

// The first column of the first row of sql, as text; "(none)" without a row.
std::string QueryValue(GDALDatasetH dataset, const std::string& sql) {
    OGRLayerH result = GDALDatasetExecuteSQL(dataset, sql.c_str(), nullptr, nullptr);
    std::string text = "(none)";
    if (result != nullptr) {
        if (OGRFeatureH row = OGR_L_GetNextFeature(result)) {
            text = OGR_F_GetFieldAsString(row, 0);
            OGR_F_Destroy(row);
        }
        GDALDatasetReleaseResultSet(dataset, result);
    }
    return text;
}

// Rows go in many to a statement, the last statement as long as the rows left: every row once, in
// order, with its values, whatever the count; a row beyond the count is refused.
TEST(GeoPackage, RowsGoInManyToAStatementWithNoneLostOrAdded) {
    sqlite3* opened = nullptr;
    const int status = sqlite3_open(":memory:", &opened);
    // Closed however the test ends, after the statements of the loop.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(opened, sqlite3_close);
    ASSERT_EQ(status, SQLITE_OK);
    sqlite3* const database = owned.get();
    std::string error;
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, CSqliteRows::kRowsPerStatement - 1, CSqliteRows::kRowsPerStatement,
          CSqliteRows::kRowsPerStatement + 1, 3 * CSqliteRows::kRowsPerStatement + 5}) {
        ASSERT_TRUE(
            RunSqlite(database, "DROP TABLE IF EXISTS t; CREATE TABLE t (id INTEGER, name TEXT)", error))
            << error;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i)
            names.push_back("p" + std::to_string(i));
        CSqliteRows rows(database, "INSERT INTO t (id, name)", 2, count);
        for (std::size_t i = 0; i < count; ++i) {
            rows.BindInt(1, static_cast<std::int64_t>(i));
            rows.BindText(2, names[i].data(), names[i].size());
            ASSERT_TRUE(rows.NextRow(error)) << error;
        }
        EXPECT_FALSE(rows.NextRow(error)) << count;
        std::vector<std::vector<std::string>> stored;
        CSqliteStatement query(database, "SELECT id, name FROM t ORDER BY rowid");
        ASSERT_TRUE(query.QueryTexts(stored, error)) << error;
        ASSERT_EQ(stored.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(stored[i], (std::vector<std::string>{std::to_string(i), names[i]})) << count;
    }
}

// Every row of sql, its columns as text joined by '|'.
std::vector<std::string> QueryRows(GDALDatasetH dataset, const std::string& sql) {
    std::vector<std::string> rows;
    OGRLayerH result = GDALDatasetExecuteSQL(dataset, sql.c_str(), nullptr, nullptr);
    if (result == nullptr)
        return {"(no result for " + sql + ")"};
    while (OGRFeatureH row = OGR_L_GetNextFeature(result)) {
        std::string text;
        for (int i = 0; i < OGR_F_GetFieldCount(row); ++i)
            text += (i ? "|" : "") +
                    std::string(OGR_F_IsFieldSetAndNotNull(row, i) ? OGR_F_GetFieldAsString(row, i) : "NULL");
        rows.push_back(text);
        OGR_F_Destroy(row);
    }
    GDALDatasetReleaseResultSet(dataset, result);
    return rows;
}

// The survey's points written feature by feature through GDAL's own API, as a GeoPackage writer
// that leaves everything to GDAL would write them (no spatial index).
void WriteThroughGdal(const std::string& path, const Survey& survey) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    GDALDatasetH dataset = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(dataset, nullptr);
    OGRSpatialReferenceH local = OSRNewSpatialReference(nullptr);
    OSRSetLocalCS(local, "Undefined Cartesian SRS");
    OSRSetLinearUnits(local, SRS_UL_METER, 1.0);
    char** options = CSLSetNameValue(nullptr, "SPATIAL_INDEX", "NO");
    for (const bool stations : {false, true}) {
        bool z = false;
        for (const SurveyPoint& point : survey.points)
            z = z || (point.station == stations && point.z);
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, stations ? "stations" : "points", local,
                                                 z ? wkbPoint25D : wkbPoint, options);
        ASSERT_NE(layer, nullptr);
        for (const auto& [name, type] :
             {std::pair{"name", OFTString}, std::pair{"code", OFTString}, std::pair{"source", OFTString},
              std::pair{"file", OFTString}, std::pair{"line", OFTInteger64}}) {
            OGRFieldDefnH field = OGR_Fld_Create(name, type);
            ASSERT_EQ(OGR_L_CreateField(layer, field, TRUE), OGRERR_NONE);
            OGR_Fld_Destroy(field);
        }
        for (const SurveyPoint& point : survey.points) {
            if (point.station != stations)
                continue;
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            const std::string name(point.record->Name()), code(point.record->Code());
            OGR_F_SetFieldString(feature, 0, name.c_str());
            if (!code.empty())
                OGR_F_SetFieldString(feature, 1, code.c_str());
            OGR_F_SetFieldString(feature, 2, point.computed ? "computed" : "recorded");
            if (point.record->file < survey.files.size())
                OGR_F_SetFieldString(feature, 3, survey.files[point.record->file].c_str());
            if (point.record->line != 0)
                OGR_F_SetFieldInteger64(feature, 4, point.record->line);
            OGRGeometryH geometry = OGR_G_CreateGeometry(point.z ? wkbPoint25D : wkbPoint);
            if (point.z)
                OGR_G_SetPoint(geometry, 0, point.y, point.x, *point.z);
            else
                OGR_G_SetPoint_2D(geometry, 0, point.y, point.x);
            OGR_F_SetGeometryDirectly(feature, geometry);
            EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
            OGR_F_Destroy(feature);
        }
    }
    CSLDestroy(options);
    OSRDestroySpatialReference(local);
    GDALClose(dataset);
}

// The rows, counts and extents of the GeoPackage are those GDAL writes of the same points: 2D and 3D
// points, recorded and computed, texts absent, empty or cut at a NUL, a point whose position is not a
// number (GDAL's empty point), and a layer with no points at all.
TEST(GeoPackage, TheLayersHoldWhatGdalWritesOfThePoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto with = [](Record record, std::uint32_t line, const char* code, std::optional<double> z) {
        record.line = line;
        record.code = code;
        record.hasCode = true;
        record.z = z;
        return record;
    };
    const std::vector<std::vector<Record>> surveys = {
        {StationAt("1", 1, 5000000.125, 500000.5, 150.25), Sighted("10", 7, 45, 90, 12.5),
         with(At(P, "2", 5000010, 500020), 2, "", {}), with(At(P, "", 4999990.75, 499990.25), 0, "BS", 148.5),
         with(At(P, "nan", nan, 500000), 3, "x", 1.0),
         with(At(P, std::string("a\0b", 3), 5000001, 499999), 4, "c", {}), StationAt("9", 5, 1e7, -1e6, {})},
        {At(P, "only", 5000000, 500000), At(P, "again", 5000001, 500001, 1)},
    };
    for (std::size_t i = 0; i < surveys.size(); ++i) {
        const Survey survey = BuildSurvey(surveys[i], Files(1));
        const std::string ours = TempPath("ours.gpkg"), gdal = TempPath("gdal.gpkg");
        std::string error;
        ASSERT_TRUE(WriteOgr(ours, OgrFormat::GeoPackage, survey, ExportOptions{}, error)) << error;
        WriteThroughGdal(gdal, survey);
        GDALDatasetH written = GDALOpenEx(ours.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        GDALDatasetH expected = GDALOpenEx(gdal.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        ASSERT_NE(written, nullptr);
        ASSERT_NE(expected, nullptr);
        for (const char* layer : {"points", "stations"})
            for (const std::string& sql :
                 {fmt::format("SELECT fid, hex(geom), name, code, source, file, line FROM {} ORDER BY fid",
                              layer),
                  fmt::format("SELECT feature_count FROM gpkg_ogr_contents WHERE table_name = '{}'", layer),
                  fmt::format(
                      "SELECT min_x, min_y, max_x, max_y, srs_id FROM gpkg_contents WHERE table_name = '{}'",
                      layer),
                  fmt::format("SELECT seq FROM sqlite_sequence WHERE name = '{}'", layer)})
                EXPECT_EQ(QueryRows(written, sql), QueryRows(expected, sql)) << "survey " << i << ": " << sql;
        GDALClose(written);
        GDALClose(expected);
        std::remove(ours.c_str());
        std::remove(gdal.c_str());
    }
}

// Layers of every size at the edges of the tree's levels (51 cells a node): SQLite's check of the
// tree, its depth, and every row in it.
TEST(GeoPackage, TheSpatialIndexHoldsLayersOfAnySize) {
    const struct {
        int points;
        const char* depth;
    } cases[] = {{0, "0"}, {1, "0"}, {51, "0"}, {52, "1"}, {51 * 51, "1"}, {51 * 51 + 1, "2"}};
    for (const auto& c : cases) {
        std::vector<Record> records;
        for (int i = 0; i < c.points; ++i)
            records.push_back(
                At(P, std::to_string(i), 5000000 + (i * 7919) % 1009, 500000 + (i * 104729) % 997));
        const Survey survey = BuildSurvey(records, Files(1));
        const std::string path = TempPath("sizes.gpkg");
        std::string error;
        ASSERT_TRUE(WriteOgr(path, OgrFormat::GeoPackage, survey, ExportOptions{}, error)) << error;
        GDALAllRegister();
        GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        ASSERT_NE(dataset, nullptr);
        for (const char* layer : {"points", "stations"})
            EXPECT_EQ(QueryValue(dataset, fmt::format("SELECT rtreecheck('rtree_{}_geom')", layer)), "ok")
                << layer;
        EXPECT_EQ(QueryValue(dataset, "SELECT rtreedepth(data) FROM rtree_points_geom_node WHERE nodeno = 1"),
                  c.depth)
            << c.points;
        EXPECT_EQ(QueryValue(dataset, "SELECT count(*) FROM rtree_points_geom"), std::to_string(c.points));
        GDALClose(dataset);
        std::remove(path.c_str());
    }
}

// The packed spatial index read back by SQLite itself: its own check of the tree, the rows that
// windows over the layer find through it against those of a scan, and the tree kept up by SQLite as
// the layer is then edited. Enough points for three levels, ties and one far away.
TEST(GeoPackage, ThePackedSpatialIndexIsOneSqliteReadsAndKeepsUp) {
    std::vector<Record> records;
    std::uint64_t seed = 88172645463325252u;
    const auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return static_cast<double>(seed % 1000000) / 100;
    };
    double firstX = 0, firstY = 0;
    for (int i = 0; i < 6000; ++i) {
        const double x = 5000000 + next(), y = 500000 + next();
        if (i == 0)
            firstX = x, firstY = y;
        records.push_back(At(P, std::to_string(i), x, y));
        if (i % 10 == 0)
            records.push_back(At(P, std::to_string(i) + "b", x, y));
    }
    records.push_back(At(P, "far", -1e30, 1e30));
    const Survey survey = BuildSurvey(records, Files(1));
    const std::string path = TempPath("index.gpkg");
    std::string error;
    ASSERT_TRUE(WriteOgr(path, OgrFormat::GeoPackage, survey, ExportOptions{}, error)) << error;

    GDALAllRegister();
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    ASSERT_NE(dataset, nullptr);
    const auto value = [&](const std::string& sql) { return QueryValue(dataset, sql); };
    const auto check = [&] {
        EXPECT_EQ(value("SELECT rtreecheck('rtree_points_geom')"), "ok");
        EXPECT_EQ(value("SELECT rtreedepth(data) FROM rtree_points_geom_node WHERE nodeno = 1"), "2");
        for (const auto& [minX, maxX, minY, maxY] :
             {std::tuple{500000.0, 510000.0, 5000000.0, 5010000.0},
              std::tuple{502000.0, 502500.0, 5003000.0, 5004000.0},
              std::tuple{firstY, firstY, firstX, firstX}, std::tuple{0.0, 1e31, -1e31, 0.0}}) {
            const std::string window = fmt::format("{} AND {} AND {} AND {}", minX, maxX, minY, maxY);
            const std::string indexed =
                value(fmt::format("SELECT count(*) FROM rtree_points_geom WHERE maxx >= {} AND minx <= {} "
                                  "AND maxy >= {} AND miny <= {}",
                                  minX, maxX, minY, maxY));
            const std::string scanned =
                value(fmt::format("SELECT count(*) FROM points WHERE ST_MaxX(geom) >= {} AND ST_MinX(geom) "
                                  "<= {} AND ST_MaxY(geom) >= {} "
                                  "AND ST_MinY(geom) <= {}",
                                  minX, maxX, minY, maxY));
            EXPECT_EQ(indexed, scanned) << window;
            EXPECT_NE(scanned, "0") << window;
        }
    };
    EXPECT_EQ(value("SELECT count(*) FROM rtree_points_geom"), std::to_string(survey.points.size()));
    check();
    value("DELETE FROM points WHERE fid % 3 = 0");
    OGRLayerH layer = GDALDatasetGetLayerByName(dataset, "points");
    ASSERT_NE(layer, nullptr);
    for (int i = 0; i < 500; ++i) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(point, 0, 500000 + i * 10.0, 5000000 + i * 20.0);
        OGR_F_SetGeometryDirectly(feature, point);
        EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
        OGR_F_Destroy(feature);
    }
    EXPECT_EQ(value("SELECT count(*) FROM rtree_points_geom"), value("SELECT count(*) FROM points"));
    check();
    GDALClose(dataset);
    std::remove(path.c_str());
}

} // namespace
