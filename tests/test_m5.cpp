// M5 lines: untrimmed fields, name and code at the configured positions, the station state, held
// angles and heights, the standard-header option, and the real recordings.
#include "support/TestHost.h"

#include "parsers/ParserM5.h"
#include "parsers/ParserR5.h"
#include "plugin/ImportSettings.h"

#include "platform/HResult.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>

using testhost::CTestTarget;
using testhost::Number;
using Log = std::vector<std::string>;
using Settings = std::map<std::u16string, int>;

namespace {

// The two spaces in a row belong to the message and must match exactly. Records() lists a message
// among the other calls, wrapped in ReportMessage(...), while Messages() gives the bare text,
// which is why the samples test compares the same sentence without the wrapper.
const std::string kUnknownFormat = "ReportMessage(Строка  содержит данные в неизвестном формате)";
// Builds the record expected when a value has lost its unit: NoUnit("12.5") stands for the message
// that comes just before SetSlopeDistance(12.5).
std::string NoUnit(const std::string& text) { return "ReportMessage(" + text + " : нет единицы измерения)"; }

// One M5 line: the tag, the fields, and the closing bar.
std::string M5(const std::vector<std::string>& fields) {
    // Each field gets its bar in front and one more bar closes the line, so {"SD 5 m"} becomes
    // "For M5|SD 5 m|". Tests append a marker such as "O" after the result, which puts it behind
    // the closing bar, where the instrument's end-of-line marker stands.
    std::string line = "For M5";
    for (const auto& field : fields)
        line += "|" + field;
    return line + "|";
}

// A point identification for the default positions: name at 1-5, code at 10-14.
std::string Pi(const std::string& name, const std::string& code) {
    std::string text = name;
    // Padding to nine characters puts the code at column 10 whatever the name's length. "STN1" and
    // "C" give "PI1 STN1", five blanks, then "C". A name longer than nine characters would be cut
    // here, and an empty one leaves nine blanks that read back as an empty name.
    text.resize(9, ' ');
    return "PI1 " + text + code;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string bytes;
    // Every line gets its newline, the last one included, so the imported bytes end with a line
    // break.
    for (const auto& line : lines)
        bytes += line + "\n";
    return bytes;
}

// Runs one import from memory and hands over the target with its log, so a test can look at both
// the records and the raw parser calls. The settings come in by value because the two entries
// below are written into the copy; shared constants such as kRecordedPositions stay as they are.
std::unique_ptr<CTestTarget> Import(const std::vector<std::string>& lines, bool standardHeader = false,
                                    Settings settings = {}) {
    // Both entries are set after the caller's settings are taken, so they win over equal keys in
    // the argument. The header option has to be passed as the bool, not through the map.
    settings[u"DeviceType"] = 3;
    settings[u"CheckSTNDEF_M5"] = standardHeader ? 1 : 0;
    auto target = testhost::ImportBytes(Join(lines), settings);
    // Checked here so that every test using this helper also covers it. The check is not fatal: on
    // failure the target is still returned and the test goes on to compare its records.
    EXPECT_TRUE(target->ledger.Balanced());
    return target;
}

// Joins partial call lists in order, so that an expected log can reuse kStationCalls and similar
// pieces instead of spelling them out in each case.
Log Concat(std::initializer_list<Log> parts) {
    Log all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Lines that open a station with the marker 'O' at the end of the point line.
const std::string kStation = M5({Pi("STN1", "C")}) + "O";
// What kStation produces with the header option off. With the option on the marker is ignored and
// the same line gives BeginObservation(STN1) instead, so the option-on lists spell that out
// themselves.
const Log kStationCalls = {"BeginPoint(STN1)", "SetPointCode(C)"};

// Walks through the life of one station with the option off: a station text makes a station
// pending, heights wait for it, a coordinate line opens it, an orientation text holds an angle for
// the next point line, and later point lines become observations or coordinate points.
TEST(M5Records, NineLineSequence) {
    const auto target = Import({
        M5({"TI STAT."}),
        M5({"th 1.5 m"}),
        M5({Pi("STN1", "C"), "X 10 m", "Y 20 m", "Z 30 m"}),
        M5({"ih 1.6 m"}),
        M5({"TI Set Hz", "Hz 12.5 deg"}),
        M5({Pi("BS1", "K"), "Hz 99 deg", "SD 50 m"}),
        M5({"TI other", "X 1 m"}),
        M5({Pi("P1", "C2"), "Hz 45 deg", "V1 90 deg", "SD 10 m"}),
        M5({Pi("P2", "C3"), "X 5 m", "Y 6 m"}),
    });
    EXPECT_EQ(target->Records(),
              (Log{// line 3: the station, with the target height held since line 2
                   "BeginPoint(STN1)", "SetPointCode(C)", "SetTargetHeight(1.5)", "SetX(10)", "SetY(20)",
                   "SetZ(30)",
                   // line 4
                   "SetInstrumentHeight(1.6)",
                   // line 6: the orientation with the angle held since line 5; its own Hz is dropped
                   "BeginObservation(BS1)", "SetPointCode(K)", "SetHorizontalAngle(12.5)",
                   "SetHasVerticalAngle(false)", "SetSlopeDistance(50)",
                   // line 8
                   "BeginObservation(P1)", "SetPointCode(C2)", "SetHorizontalAngle(45)",
                   "SetVerticalAngle(90)", "SetSlopeDistance(10)",
                   // line 9
                   "BeginCoordinatePoint(P2)", "SetPointCode(C3)", "SetX(5)", "SetY(6)"}));

    // The held texts are parsed when they are sent, by the parser in force then; line 6's own Hz
    // field and line 7's X field never reach a value parser.
    const Log parses =
        target->log.Filter([](const std::string& e) { return e.find(".Parse(") != std::string::npos; });
    EXPECT_EQ(parses,
              (Log{"length0.Parse(1.5)", "length0.Parse(10)", "length0.Parse(20)", "length0.Parse(30)",
                   "length0.Parse(1.6)", "angle3.Parse(12.5)", "length0.Parse(50)", "angle3.Parse(45)",
                   "angle3.Parse(90)", "length0.Parse(10)", "length0.Parse(5)", "length0.Parse(6)"}));
    EXPECT_TRUE(target->Messages().empty());
}

// One input with the records expected under both settings of the header option. Keeping the two
// lists side by side shows which behaviour depends on the option.
struct StateCase {
    const char* name;
    std::vector<std::string> lines;
    Log optionOff;
    Log optionOn;
};

// Imports every case twice, each time into a fresh target, so no station state or held value
// passes from one run to the next. The count is a parameter because the array arrives as a
// pointer; callers pass std::size(cases).
void ExpectStates(const StateCase* cases, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(Import(cases[i].lines, false)->Records(), cases[i].optionOff)
            << cases[i].name << ", option off";
        EXPECT_EQ(Import(cases[i].lines, true)->Records(), cases[i].optionOn)
            << cases[i].name << ", option on";
    }
}

// Covers how a station comes to be pending, open or closed, and what passes in each state. With
// the option off, angles, heights and point names need an open or pending station, while
// distances, coordinates, temperature and pressure pass without one. With the option on, point
// lines begin records from the start and each coordinate line here becomes a BeginPoint.
TEST(M5Records, StationStates) {
    // North and east together make this a coordinate line. With the option off it opens a pending
    // station, is a BeginCoordinatePoint in an open one, and otherwise sends just SetX(1) and
    // SetY(2).
    const std::string coordinates = M5({Pi("P1", "K"), "X 1 m", "Y 2 m"});
    // Placed last in several cases as a probe for the state: with the option off, the full
    // BeginObservation(P2) group shows that a station is open, a lone SetSlopeDistance(5) that
    // none is.
    const std::string observation = M5({Pi("P2", "K"), "Hz 10 deg", "V1 20 deg", "SD 5 m"});
    // Held heights go out between the point code and the coordinates of the line that opens the
    // station. The no-reflector text sets a flag that turns target heights into 0 and leaves the
    // held text alone: with 1.5 held, the station gets 0 while the flag is set, but 1.5 if the
    // reflector text came first. Inside an open station the text itself sends 0 at once, a
    // following th 1.5 also gives 0, and after the reflector text th 1.6 gives 1.6.
    const StateCase cases[] = {
        {"before any station only plain values pass",
         {observation, M5({"th 1.5 m", "ih 1.6 m", "HD 4 m", "h 1 m", "T_ 20 C", "P 1000 hPa"})},
         {"SetSlopeDistance(5)", "SetHorizontalDistance(4)", "SetHeightDifference(1)", "SetTemperature(20)",
          "SetPressure(1000)"},
         {"BeginObservation(P2)", "SetPointCode(K)", "SetHorizontalAngle(10)", "SetVerticalAngle(20)",
          "SetSlopeDistance(5)", "SetTargetHeight(1.5)", "SetInstrumentHeight(1.6)",
          "SetHorizontalDistance(4)", "SetHeightDifference(1)", "SetTemperature(20)", "SetPressure(1000)"}},
        {"coordinate line before any station",
         {coordinates},
         {"SetX(1)", "SetY(2)"},
         {"BeginPoint(P1)", "SetPointCode(K)", "SetX(1)", "SetY(2)"}},
        {"STAT. inside a longer text opens the next coordinate line as a station",
         {M5({"TI KN STAT. 12"}), M5({"th 1.5 m"}), coordinates, coordinates, observation},
         {"BeginPoint(P1)", "SetPointCode(K)", "SetTargetHeight(1.5)", "SetX(1)", "SetY(2)",
          "BeginCoordinatePoint(P1)", "SetPointCode(K)", "SetX(1)", "SetY(2)", "BeginObservation(P2)",
          "SetPointCode(K)", "SetHorizontalAngle(10)", "SetVerticalAngle(20)", "SetSlopeDistance(5)"},
         {"SetTargetHeight(1.5)", "BeginPoint(P1)", "SetPointCode(K)", "SetX(1)", "SetY(2)", "BeginPoint(P1)",
          "SetPointCode(K)", "SetX(1)", "SetY(2)", "BeginObservation(P2)", "SetPointCode(K)",
          "SetHorizontalAngle(10)", "SetVerticalAngle(20)", "SetSlopeDistance(5)"}},
        {"STAT. without the point is no station text",
         {M5({"TI KN STAT"}), coordinates},
         {"SetX(1)", "SetY(2)"},
         {"BeginPoint(P1)", "SetPointCode(K)", "SetX(1)", "SetY(2)"}},
        {"station marker with a name opens a station at once",
         {kStation, M5({"Hz 10 deg", "th 1.5 m"}), observation},
         Concat({kStationCalls,
                 {"SetHorizontalAngle(10)", "SetTargetHeight(1.5)", "BeginObservation(P2)", "SetPointCode(K)",
                  "SetHorizontalAngle(10)", "SetVerticalAngle(20)", "SetSlopeDistance(5)"}}),
         // The option ignores the marker: the 'O' is a field without a token, the line an observation.
         {"BeginObservation(STN1)", "SetPointCode(C)", "SetHorizontalAngle(10)", "SetTargetHeight(1.5)",
          "BeginObservation(P2)", "SetPointCode(K)", "SetHorizontalAngle(10)", "SetVerticalAngle(20)",
          "SetSlopeDistance(5)"}},
        {"station marker after the line's own angles and white space",
         {M5({Pi("STN1", ""), "Hz 10 deg"}) + "O  "},
         {"BeginPoint(STN1)", "SetHorizontalAngle(10)"},
         {"BeginObservation(STN1)", "SetHorizontalAngle(10)"}},
        {"station marker without a name changes nothing",
         {M5({Pi("", "C"), "Hz 10 deg"}) + "O", M5({"Hz 20 deg"})},
         {},
         {"BeginObservation()", "SetPointCode(C)", "SetHorizontalAngle(10)", "SetHorizontalAngle(20)"}},
        {"STAT. closes an open station",
         {kStation, M5({"TI STAT."}), M5({"Hz 10 deg", "ih 1.6 m"}), observation},
         Concat({kStationCalls, {"SetSlopeDistance(5)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "SetHorizontalAngle(10)", "SetInstrumentHeight(1.6)",
          "BeginObservation(P2)", "SetPointCode(K)", "SetHorizontalAngle(10)", "SetVerticalAngle(20)",
          "SetSlopeDistance(5)"}},
        // Once the next coordinate line became a second station and took the held height.
        {"a station marker begins the pending station with its held heights",
         {M5({"TI STAT."}), M5({"th 1.5 m"}), M5({"ih 1.4 m"}), kStation, M5({"th 1.6 m"}), coordinates},
         Concat({kStationCalls,
                 {"SetTargetHeight(1.5)", "SetInstrumentHeight(1.4)", "SetTargetHeight(1.6)",
                  "BeginCoordinatePoint(P1)", "SetPointCode(K)", "SetX(1)", "SetY(2)"}}),
         {"SetTargetHeight(1.5)", "SetInstrumentHeight(1.4)", "BeginObservation(STN1)", "SetPointCode(C)",
          "SetTargetHeight(1.6)", "BeginPoint(P1)", "SetPointCode(K)", "SetX(1)", "SetY(2)"}},
        {"a later held target height replaces the earlier; STAT. drops what is held",
         {M5({"TI STAT."}), M5({"th 1.5 m"}), M5({"th 1.7 m"}), coordinates, M5({"TI STAT."}),
          M5({"th 1.8 m"}), M5({"TI STAT."}), coordinates},
         {"BeginPoint(P1)", "SetPointCode(K)", "SetTargetHeight(1.7)", "SetX(1)", "SetY(2)", "BeginPoint(P1)",
          "SetPointCode(K)", "SetX(1)", "SetY(2)"},
         {"SetTargetHeight(1.5)", "SetTargetHeight(1.7)", "BeginPoint(P1)", "SetPointCode(K)", "SetX(1)",
          "SetY(2)", "SetTargetHeight(1.8)", "BeginPoint(P1)", "SetPointCode(K)", "SetX(1)", "SetY(2)"}},
        {"a held no-reflector text is sent as zero",
         {M5({"TI STAT."}), M5({"TI NO REFLECTOR             DR"}), coordinates, M5({"th 1.5 m"})},
         {"BeginPoint(P1)", "SetPointCode(K)", "SetTargetHeight(0)", "SetX(1)", "SetY(2)",
          "SetTargetHeight(1.5)"},
         // The flag stays set in an M5 file until a station begins.
         {"SetTargetHeight(0)", "BeginPoint(P1)", "SetPointCode(K)", "SetX(1)", "SetY(2)",
          "SetTargetHeight(1.5)"}},
        // Once the no-reflector text replaced the held height, which was then lost.
        {"the no-reflector text keeps a held height for after the reflector text",
         {M5({"TI STAT."}), M5({"th 1.5 m"}), M5({"TI NO REFLECTOR             DR"}),
          M5({"TI NORMAL REFLECTOR         PR"}), coordinates},
         {"BeginPoint(P1)", "SetPointCode(K)", "SetTargetHeight(1.5)", "SetX(1)", "SetY(2)"},
         {"SetTargetHeight(1.5)", "SetTargetHeight(0)", "BeginPoint(P1)", "SetPointCode(K)", "SetX(1)",
          "SetY(2)"}},
        {"a held height is sent as zero while the flag is set",
         {M5({"TI STAT."}), M5({"th 1.5 m"}), M5({"TI NO REFLECTOR             DR"}), coordinates},
         {"BeginPoint(P1)", "SetPointCode(K)", "SetTargetHeight(0)", "SetX(1)", "SetY(2)"},
         {"SetTargetHeight(1.5)", "SetTargetHeight(0)", "BeginPoint(P1)", "SetPointCode(K)", "SetX(1)",
          "SetY(2)"}},
        {"no reflector inside a station lasts until the reflector text",
         {kStation, M5({"TI NO REFLECTOR             DR"}), M5({"th 1.5 m"}),
          M5({"TI NORMAL REFLECTOR         PR"}), M5({"th 1.6 m"})},
         Concat({kStationCalls, {"SetTargetHeight(0)", "SetTargetHeight(0)", "SetTargetHeight(1.6)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "SetTargetHeight(0)", "SetTargetHeight(0)",
          "SetTargetHeight(1.6)"}},
    };
    ExpectStates(cases, std::size(cases));
}

// Heights that arrive between a station text and the station's own line belong to that station.
// With the option off they must wait, or they would be sent before BeginPoint; with the option on
// nothing is held and they go out in file order.
TEST(M5Records, InstrumentHeightOfAPendingStationIsHeld) {
    const std::string station = M5({Pi("STN2", "C"), "X 1 m", "Y 2 m"});
    // The target height precedes the instrument height when both are held, even if ih came first
    // in the file, so the first case expects 1.5 and then 1.6. The last case shows the limit: an
    // ih with no station pending is dropped, and the station opened after it by its marker gets no
    // height.
    const StateCase cases[] = {
        {"held and sent after the target height",
         {M5({"TI STAT."}), M5({"ih 1.6 m"}), M5({"th 1.5 m"}), station},
         {"BeginPoint(STN2)", "SetPointCode(C)", "SetTargetHeight(1.5)", "SetInstrumentHeight(1.6)",
          "SetX(1)", "SetY(2)"},
         {"SetInstrumentHeight(1.6)", "SetTargetHeight(1.5)", "BeginPoint(STN2)", "SetPointCode(C)",
          "SetX(1)", "SetY(2)"}},
        {"the later one wins; read with the unit in force when it is sent",
         {M5({"TI STAT."}), M5({"ih 1.6 m"}), M5({"ih 5 ft"}), M5({Pi("STN2", "C"), "X 1 m", "Y 2 ft"})},
         {"BeginPoint(STN2)", "SetPointCode(C)", "SetInstrumentHeight(5)", "SetX(1)", "SetY(2)"},
         {"SetInstrumentHeight(1.6)", "SetInstrumentHeight(5)", "BeginPoint(STN2)", "SetPointCode(C)",
          "SetX(1)", "SetY(2)"}},
        {"a new STAT. drops it",
         {M5({"TI STAT."}), M5({"ih 1.6 m"}), M5({"TI STAT."}), station},
         {"BeginPoint(STN2)", "SetPointCode(C)", "SetX(1)", "SetY(2)"},
         {"SetInstrumentHeight(1.6)", "BeginPoint(STN2)", "SetPointCode(C)", "SetX(1)", "SetY(2)"}},
        {"not held without a pending station",
         {M5({"ih 1.6 m"}), kStation},
         kStationCalls,
         {"SetInstrumentHeight(1.6)", "BeginObservation(STN1)", "SetPointCode(C)"}},
    };
    ExpectStates(cases, std::size(cases));

    // The held text goes to the length parser in force at the station: feet since line 3.
    const auto target = Import(
        {M5({"TI STAT."}), M5({"ih 1.6 m"}), M5({"ih 5 ft"}), M5({Pi("STN2", "C"), "X 1 m", "Y 2 ft"})});
    // The filter keeps just the value parser calls, because the records show the number 5 but not
    // the unit it was read in.
    const Log parses =
        target->log.Filter([](const std::string& e) { return e.find(".Parse(") != std::string::npos; });
    // The held 5 is read by length1, the parser for feet, before the station line's "X 1 m"
    // switches back to length0; "Y 2 ft" then switches again. The replaced 1.6 was never parsed,
    // so it must not appear.
    EXPECT_EQ(parses, (Log{"length1.Parse(5)", "length0.Parse(1)", "length1.Parse(2)"}));
}

// A point line as the instruments write it: code at 11-16, name right-aligned at 17-27, so that a
// code 'S' stands at index 31 of the line.
const Settings kRecordedPositions = {
    {u"PointStart", 17}, {u"PointLen", 11}, {u"CodeStart", 11}, {u"CodeLen", 6}};
// Builds the two leading fields, an address and the point identification, and then appends the
// given value fields. The name may have at most 11 characters: the padding is computed as 11 -
// name.size() in an unsigned type, and a longer name would turn it into a huge count. A code
// longer than six characters would be cut.
std::string Recorded(const std::string& code, const std::string& name,
                     const std::vector<std::string>& fields) {
    // Ten blanks come first so that the code begins at column 11. Filling up to 16 and
    // right-aligning the name in the next 11 columns gives a text of 27 characters in total.
    std::string text(10, ' ');
    text += code;
    text.resize(16, ' ');
    text += std::string(11 - name.size(), ' ') + name;
    std::vector<std::string> all = {"Adr 00001", "PI1 " + text};
    all.insert(all.end(), fields.begin(), fields.end());
    return M5(all);
}

// A coordinate line whose code S stands at its fixed place describes the station itself. The cases
// check that its coordinates go to a record of its own and not to the backsight measured just
// before it.
TEST(M5Records, StationLineMarkedS) {
    // A point measured before the station's line. With the option on it begins an observation,
    // which is then the latest record and would receive any values that begin none of their own.
    const std::string backsight = Recorded("A", "0", {"Hz 110 deg", "V1 78 deg"});
    const std::string station = Recorded("S", "1", {"Y 5 m", "X 6 m", "Z 7 m"});
    // Guards the test data. "For M5|" takes 7 characters, "Adr 00001|" 10, "PI1 " 4 and the blanks
    // 10, so the code starts at index 31. If a helper changed the layout, the cases below would no
    // longer test a marked line, so the test stops here.
    ASSERT_EQ(station[31], 'S');
    // The empty code makes the expected list go from BeginObservation(2) straight to the distance,
    // with no SetPointCode between them.
    const std::string observation = Recorded("", "2", {"SD 6 m", "Hz 340 deg"});
    const Log backsightCalls = {"BeginObservation(0)", "SetPointCode(A)", "SetHorizontalAngle(110)",
                                "SetVerticalAngle(78)"};
    // Y comes before X because the values are sent in the order of the line's fields, not in a
    // fixed order.
    const Log stationCalls = {"BeginPoint(1)", "SetPointCode(S)", "SetY(5)", "SetX(6)", "SetZ(7)"};
    // The mark alone is not enough. With the option on, a marked line that lacks a north or an
    // east value begins no record at all, not even an observation, and its values are still sent.
    // The last case adds an "X" behind the closing bar: that is the dropped end marker, not a
    // north value, so "Y 5 m" and "Z 7 m" do not make a coordinate line.
    const StateCase cases[] = {
        // Its coordinates once went to the backsight.
        {"the station's line begins the station",
         {backsight, station, M5({"ih 1.6 m"}), observation},
         {"SetY(5)", "SetX(6)", "SetZ(7)", "SetSlopeDistance(6)"},
         Concat({backsightCalls,
                 stationCalls,
                 {"SetInstrumentHeight(1.6)", "BeginObservation(2)", "SetSlopeDistance(6)",
                  "SetHorizontalAngle(340)"}})},
        {"without the option it begins the pending station",
         {M5({"TI STAT."}), M5({"th 1.5 m"}), station},
         Concat({{"BeginPoint(1)", "SetPointCode(S)", "SetTargetHeight(1.5)"},
                 {"SetY(5)", "SetX(6)", "SetZ(7)"}}),
         Concat({{"SetTargetHeight(1.5)"}, stationCalls})},
        {"in an open station it is a coordinate point",
         {Recorded("C", "STN1", {}) + "O", station},
         {"BeginPoint(STN1)", "SetPointCode(C)", "BeginCoordinatePoint(1)", "SetPointCode(S)", "SetY(5)",
          "SetX(6)", "SetZ(7)"},
         Concat({{"BeginObservation(STN1)", "SetPointCode(C)"}, stationCalls})},
        {"a marked height line still begins nothing",
         {backsight, Recorded("S", "1", {"Z 7 m"})},
         {"SetZ(7)"},
         Concat({backsightCalls, {"SetZ(7)"}})},
        {"a north value only in the dropped end marker makes no coordinate line",
         {backsight, Recorded("S", "1", {"Y 5 m", "Z 7 m"}) + "X"},
         {"SetY(5)", "SetZ(7)"},
         Concat({backsightCalls, {"SetY(5)", "SetZ(7)"}})},
    };
    // Spelled out instead of calling ExpectStates because these lines need kRecordedPositions; at
    // the default positions the name and code would be cut from the wrong columns.
    for (const auto& c : cases) {
        EXPECT_EQ(Import(c.lines, false, kRecordedPositions)->Records(), c.optionOff)
            << c.name << ", option off";
        EXPECT_EQ(Import(c.lines, true, kRecordedPositions)->Records(), c.optionOn)
            << c.name << ", option on";
    }
}

// Shows how the fields of a point line decide what it begins. North and east make a coordinate
// record, certain fields keep the line from beginning anything, and otherwise it is an
// observation. Except in the difference line, the values of an excluded line are still sent and so
// follow the record begun last.
TEST(M5Records, PointLines) {
    // Position matters for some fields: dm with nD makes a difference line after another field but
    // not right behind the point field, and ih excludes the line only when it is not the first
    // field after it. "_N" and "_E" count when the line is classified but send no value, so X 1, N
    // 2, _N 3 gives SetX(1) and SetX(2). Without a closing bar, " m" is cut from "SD 12.5 m" as if
    // it were the end marker; the value is sent after the message about the missing unit.
    const StateCase cases[] = {
        {"difference line sends nothing, coordinates included",
         {kStation, M5({Pi("P1", "K"), "X 1 m", "dm 1 m", "nD 2 m", "Y 2 m"}), M5({"SD 3 m"})},
         Concat({kStationCalls, {"SetSlopeDistance(3)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "SetSlopeDistance(3)"}},
        {"dm and nD right after the point field are no difference line",
         {kStation, M5({Pi("P1", "K"), "dm 1 m", "nD 2 m"})},
         Concat({kStationCalls, {"BeginObservation(P1)", "SetPointCode(K)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginObservation(P1)", "SetPointCode(K)"}},
        {"ih after another field excludes the line; its value still follows the last record",
         {kStation, M5({Pi("P1", "K"), "SD 5 m", "ih 1.6 m"})},
         Concat({kStationCalls, {"SetSlopeDistance(5)", "SetInstrumentHeight(1.6)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "SetSlopeDistance(5)", "SetInstrumentHeight(1.6)"}},
        {"ih as the first field does not exclude",
         {kStation, M5({Pi("P1", "K"), "ih 1.6 m"})},
         Concat({kStationCalls, {"BeginObservation(P1)", "SetPointCode(K)", "SetInstrumentHeight(1.6)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginObservation(P1)", "SetPointCode(K)",
          "SetInstrumentHeight(1.6)"}},
        {"Om and s fields exclude",
         {kStation, M5({Pi("P1", "K"), "SD 5 m", "Om 1 deg"}), M5({Pi("P2", "K"), "SD 6 m", "s 1"})},
         Concat({kStationCalls, {"SetSlopeDistance(5)", "SetSlopeDistance(6)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "SetSlopeDistance(5)", "SetSlopeDistance(6)"}},
        {"X, N and _N together without an east value exclude",
         {kStation, M5({Pi("P1", "K"), "X 1 m", "N 2 m", "_N 3 m"})},
         Concat({kStationCalls, {"SetX(1)", "SetX(2)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "SetX(1)", "SetX(2)"}},
        {"Y, E and _E together without a north value exclude",
         {kStation, M5({Pi("P1", "K"), "Y 1 m", "E 2 m", "_E 3 m"})},
         Concat({kStationCalls, {"SetY(1)", "SetY(2)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "SetY(1)", "SetY(2)"}},
        {"N_ and E_ make a coordinate line",
         {kStation, M5({Pi("P1", "K"), "N_ 1 m", "E_ 2 m"})},
         Concat({kStationCalls, {"BeginCoordinatePoint(P1)", "SetPointCode(K)", "SetX(1)", "SetY(2)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginPoint(P1)", "SetPointCode(K)", "SetX(1)",
          "SetY(2)"}},
        {"a trailing marker is dropped before the line is classified",
         {kStation, M5({Pi("P1", "K"), "Y 2 m"}) + "X"},
         Concat({kStationCalls, {"BeginObservation(P1)", "SetPointCode(K)", "SetY(2)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginObservation(P1)", "SetPointCode(K)", "SetY(2)"}},
        {"a line without a closing bar loses the unit of its last field",
         {kStation, "For M5|" + Pi("P1", "K") + "|SD 12.5 m"},
         Concat({kStationCalls,
                 {"BeginObservation(P1)", "SetPointCode(K)", NoUnit("12.5"), "SetSlopeDistance(12.5)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginObservation(P1)", "SetPointCode(K)",
          NoUnit("12.5"), "SetSlopeDistance(12.5)"}},
        {"without a point field the marker is a field without a token",
         {kStation, M5({"SD 5 m"}) + "X"},
         Concat({kStationCalls, {"SetSlopeDistance(5)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "SetSlopeDistance(5)"}},
        {"empty name and code still begin records",
         {kStation, M5({Pi("", ""), "X 1 m", "Y 2 m"}), M5({Pi("", ""), "SD 5 m"})},
         Concat(
             {kStationCalls,
              {"BeginCoordinatePoint()", "SetX(1)", "SetY(2)", "BeginObservation()", "SetSlopeDistance(5)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginPoint()", "SetX(1)", "SetY(2)",
          "BeginObservation()", "SetSlopeDistance(5)"}},
    };
    ExpectStates(cases, std::size(cases));
}

// After a "Set Hz" text the angles are held for the next point line that begins a record, and that
// line's own angles do not replace them. The option does not change this rule, only which line
// begins that record.
TEST(M5Records, OrientationHoldsItsAngles) {
    // SetHasVerticalAngle(false) is expected when no V1 was held. A V1 that was held but cannot be
    // read gives neither the flag nor an angle. In the second case 11 and 12 come after the
    // orientation and are dropped, 13 stands on the text line itself and is dropped too, and 14 is
    // the first angle to pass again.
    const StateCase cases[] = {
        {"two V1 fields: the later is sent",
         {kStation, M5({"TI Set Hz", "Hz 10 deg", "V1 20 deg", "V1 30 deg"}), M5({Pi("BS", "K"), "SD 5 m"})},
         Concat({kStationCalls,
                 {"BeginObservation(BS)", "SetPointCode(K)", "SetHorizontalAngle(10)", "SetVerticalAngle(30)",
                  "SetSlopeDistance(5)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginObservation(BS)", "SetPointCode(K)",
          "SetHorizontalAngle(10)", "SetVerticalAngle(30)", "SetSlopeDistance(5)"}},
        {"angles after the orientation are dropped until another text",
         {kStation, M5({"TI Set Hz", "Hz 10 deg"}), M5({Pi("BS", "K")}), M5({"Hz 11 deg", "V1 12 deg"}),
          M5({"TI next", "Hz 13 deg"}), M5({"Hz 14 deg"})},
         Concat({kStationCalls,
                 {"BeginObservation(BS)", "SetPointCode(K)", "SetHorizontalAngle(10)",
                  "SetHasVerticalAngle(false)", "SetHorizontalAngle(14)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginObservation(BS)", "SetPointCode(K)",
          "SetHorizontalAngle(10)", "SetHasVerticalAngle(false)", "SetHorizontalAngle(14)"}},
        {"the held angles wait while no station is open",
         {M5({"TI Set Hz", "Hz 10 deg"}), M5({Pi("P1", "K"), "SD 5 m"}), kStation, M5({Pi("BS", "K")})},
         Concat({{"SetSlopeDistance(5)"},
                 kStationCalls,
                 {"BeginObservation(BS)", "SetPointCode(K)", "SetHorizontalAngle(10)",
                  "SetHasVerticalAngle(false)"}}),
         // With the option the first point line is the orientation, and the marker line is an
         // observation of its own.
         {"BeginObservation(P1)", "SetPointCode(K)", "SetHorizontalAngle(10)", "SetHasVerticalAngle(false)",
          "SetSlopeDistance(5)", "BeginObservation(STN1)", "SetPointCode(C)", "BeginObservation(BS)",
          "SetPointCode(K)"}},
        // An orientation given up ("Set Hz" twice, then another text) once left its angles held for
        // the next orientation.
        {"a new orientation holds none of a given-up one's angles",
         {kStation, M5({"TI Set Hz", "Hz 10 deg", "V1 20 deg"}), M5({"TI Set Hz"}), M5({"TI other"}),
          M5({"TI Set Hz", "Hz 30 deg"}), M5({Pi("BS", "K")}), M5({"TI next"}), M5({"TI Set Hz"}),
          M5({Pi("BS2", "K")})},
         Concat({kStationCalls,
                 {"BeginObservation(BS)", "SetPointCode(K)", "SetHorizontalAngle(30)",
                  "SetHasVerticalAngle(false)", "BeginObservation(BS2)", "SetPointCode(K)",
                  "SetHasVerticalAngle(false)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginObservation(BS)", "SetPointCode(K)",
          "SetHorizontalAngle(30)", "SetHasVerticalAngle(false)", "BeginObservation(BS2)", "SetPointCode(K)",
          "SetHasVerticalAngle(false)"}},
        {"a rejected held angle is not sent",
         {kStation, M5({"TI Set Hz", "Hz abc deg", "V1 xyz deg"}), M5({Pi("BS", "K")})},
         Concat({kStationCalls, {"BeginObservation(BS)", "SetPointCode(K)"}}),
         {"BeginObservation(STN1)", "SetPointCode(C)", "BeginObservation(BS)", "SetPointCode(K)"}},
    };
    ExpectStates(cases, std::size(cases));

    // A DMS angle is held in dotted form and read by the angle parser in force at the orientation.
    const auto target = Import(
        {kStation, M5({"TI Set Hz", "Hz 123.4530 DMS", "V1 90.0000 DMS"}), M5({Pi("BS", "K"), "SD 5 m"})});
    // Limited to angle1, the parser chosen for DMS, which also leaves out the length parser's call
    // for the distance.
    const Log parses =
        target->log.Filter([](const std::string& e) { return e.find("angle1.Parse(") != std::string::npos; });
    // The digits after the point are split into minutes and seconds before parsing: 123.4530
    // becomes 123.45.30, and 90.0000 becomes 90.00.00.
    EXPECT_EQ(parses, (Log{"angle1.Parse(123.45.30)", "angle1.Parse(90.00.00)"}));
    // 123 degrees, 45 minutes and 30 seconds are about 123.7583 degrees. Reading the field as a
    // plain decimal would give 123.453 instead.
    EXPECT_EQ(target->Records(), Concat({kStationCalls,
                                         {"BeginObservation(BS)", "SetPointCode(K)",
                                          "SetHorizontalAngle(" + Number(123 + 45 / 60.0 + 30 / 3600.0) + ")",
                                          "SetVerticalAngle(90)", "SetSlopeDistance(5)"}}));
}

// Unit words of up to four letters have to be recognised whether blanks follow them, as in "C   ",
// or they reach right up to the bar, as in "mmHg".
TEST(M5Lines, UnitWordsOfTheRecordings) {
    // As recorded: the unit word fills the field's last four columns up to its bar.
    const auto target = Import({M5({"T_             18 C   ", "P             750 mmHg", "PC -0.018 m"}),
                                M5({"P            29.9 inHg"})});
    // Searching for "ressure" without its first letter catches both spellings in the log, the
    // "Pressure" of the calls and the "pressure" of the parser objects.
    const Log pressure =
        target->log.Filter([](const std::string& e) { return e.find("ressure") != std::string::npos; });
    // Follows the parser's ownership through two unit changes. The new parser is fetched before
    // the old one is released, and the last one is released when the import ends, so each
    // GetPressureParser has its Release. Here mmHg selects parser 2 and inHg parser 0.
    EXPECT_EQ(pressure,
              (Log{"GetPressureParser(0)", "GetPressureParser(2)", "Release(pressure0)",
                   "pressure2.Parse(750)", "SetPressure(750)", "GetPressureParser(0)", "Release(pressure2)",
                   "pressure0.Parse(29.9)", "SetPressure(29.9)", "Release(pressure0)"}));
    EXPECT_TRUE(target->Messages().empty());

    // A word of the unit column that the module does not know is reported once; the pressure is read
    // in the unit in force.
    const auto unknown =
        Import({M5({"P            1000 mmHG", "SD          6.552 m   "}), M5({"P            1001 mmHG"})});
    // Two lines carry the unknown word but one message is expected, placed before the first value
    // it concerns. Neither pressure is lost: 1000 and 1001 are both sent.
    EXPECT_EQ(unknown->Records(), (Log{"ReportMessage(mmHG : неизвестная единица измерения)",
                                       "SetPressure(1000)", "SetSlopeDistance(6.552)", "SetPressure(1001)"}));
}

TEST(M5Lines, FirstFieldIsNotTrimmed) {
    // Each line puts blanks in a different place: behind the tag, before the tag, before a token,
    // and around a value. The last line is END padded to 118 characters.
    const auto target = Import({"For M5 |SD 5 m|", "  For M5|SD 6 m|", "For M5|  Hz 1 deg|SD  7 m  |",
                                "END" + std::string(115, ' ')},
                               true);
    // A field starting with a space has no token; a value text with extra blanks reads as trimmed; the
    // closing END line, which has no tag, is no unknown format.
    EXPECT_EQ(target->Records(),
              (Log{kUnknownFormat, "SetSlopeDistance(5)", "SetSlopeDistance(6)", "SetSlopeDistance(7)"}));
}

// The positions count from 1 within the text after "PI1 ", and the cut pieces are trimmed. An
// empty code sends no SetPointCode, whereas an empty name still gives BeginPoint().
TEST(M5Lines, NameAndCodeAtTheConfiguredPositions) {
    struct Case {
        const char* name;
        std::string text; // the point identification after "PI1 "
        int pointStart, pointLen, codeStart, codeLen;
        Log records;
    };
    // The name fills columns 3 to 18 and the code columns 22 to 25. A cut of 18 from column 1
    // therefore holds the whole name, and 8 from column 20 the whole code with blanks on both
    // sides.
    const std::string wide = "  NAME WITH SPACES   CODE  "; // 27 characters
    // A start below 1 acts like 1 and keeps the full length: start -5 with length 3 gives ABC. A
    // range that runs past the end is cut, so start 6 with length 100 gives FGH. Starts beyond the
    // end give an empty text. With start 1 and length INT_MAX the end is exactly INT_MAX, which
    // still fits; the next test takes the step beyond.
    const Case cases[] = {
        {"whole 27-character text, trimmed", wide, 1, 27, 28, 5, {"BeginPoint(NAME WITH SPACES   CODE)"}},
        {"inner spaces kept", wide, 1, 18, 20, 8, {"BeginPoint(NAME WITH SPACES)", "SetPointCode(CODE)"}},
        {"start 0 is start 1", wide, 0, 18, 20, 8, {"BeginPoint(NAME WITH SPACES)", "SetPointCode(CODE)"}},
        {"a negative start does not shorten the cut",
         "ABCDEFGH",
         -5,
         3,
         4,
         2,
         {"BeginPoint(ABC)", "SetPointCode(DE)"}},
        {"length 0 and below give nothing", "ABCDEFGH", 1, 0, 3, -1, {"BeginPoint()"}},
        {"a range past the end is cut at the end",
         "ABCDEFGH",
         6,
         100,
         1,
         2,
         {"BeginPoint(FGH)", "SetPointCode(AB)"}},
        {"name and code may overlap", "ABCDEFGH", 1, 4, 3, 4, {"BeginPoint(ABCD)", "SetPointCode(CDEF)"}},
        {"code at the last character", "ABCDEFGH", 1, 2, 8, 5, {"BeginPoint(AB)", "SetPointCode(H)"}},
        {"code one past the end", "ABCDEFGH", 1, 2, 9, 5, {"BeginPoint(AB)"}},
        {"code two past the end", "ABCDEFGH", 1, 2, 10, 5, {"BeginPoint(AB)"}},
        {"code far beyond the end", "ABCDEFGH", 1, 2, 1000, 5, {"BeginPoint(AB)"}},
        {"start beyond the end with the largest length",
         "ABCDEFGH",
         INT_MAX,
         INT_MAX,
         1,
         1,
         {"BeginPoint()", "SetPointCode(A)"}},
        {"start 1 with the largest length ends exactly at the limit",
         "ABCDEFGH",
         1,
         INT_MAX,
         INT_MIN,
         1,
         {"BeginPoint(ABCDEFGH)", "SetPointCode(A)"}},
    };
    for (const auto& c : cases) {
        const Settings positions = {{u"PointStart", c.pointStart},
                                    {u"PointLen", c.pointLen},
                                    {u"CodeStart", c.codeStart},
                                    {u"CodeLen", c.codeLen}};
        // The header option is on so that the coordinate line begins a point without any station
        // before it. The records are copied into a local list because the target is destroyed at
        // the end of this statement.
        Log records = Import({M5({"PI1 " + c.text, "X 1 m", "Y 2 m"})}, true, positions)->Records();
        // Must stop the test on failure: with fewer than two records the unsigned subtraction
        // below would wrap around and ask for an enormous size.
        ASSERT_GE(records.size(), 2u) << c.name;
        // Drops the two coordinate calls found at the end of every case, so that the table lists
        // just the name and code.
        records.resize(records.size() - 2); // SetX, SetY
        EXPECT_EQ(records, c.records) << c.name;
    }
}

// When the end of a cut does not fit into an int, the import has to stop with an error code
// instead of cutting at a wrapped position.
TEST(M5Lines, OverflowingPositionsEndTheImport) {
    struct Case {
        const char* name;
        int pointStart, pointLen, codeStart, codeLen;
    };
    // Counted from zero, start plus length must not exceed INT_MAX. Start 2 gives 1 + INT_MAX, one
    // too many. Start 9 with INT_MAX - 7 gives 8 + INT_MAX - 7, again one too many, although the
    // start already lies behind the eight characters of the text.
    const Case cases[] = {
        {"name start 2 with the largest length", 2, INT_MAX, 10, 5},
        {"code start one past the end with a large length", 1, 5, 9, INT_MAX - 7},
        {"code start two past the end with the largest length", 1, 5, 10, INT_MAX},
    };
    // The import is set up by hand rather than through Import(), because an exception would leave
    // that helper without a returned target, and the records made before the error are what is
    // checked here.
    for (const auto& c : cases) {
        testhost::CPluginHolder plugin;
        plugin.Configure({{u"DeviceType", 3},
                          {u"PointStart", c.pointStart},
                          {u"PointLen", c.pointLen},
                          {u"CodeStart", c.codeStart},
                          {u"CodeLen", c.codeLen}});
        CTestTarget target;
        // The bad positions matter only to a line with a point field. The distance lines around it
        // show how far the import got: the first is handled, the last is not reached.
        const std::string path = testhost::WriteTempFile(
            "overflow.dat", Join({M5({"SD 1 m"}), M5({"PI1 ABCDEFGH", "X 1 m", "Y 2 m"}), M5({"SD 2 m"})}));
        // Needed because the check in the catch block does not run if nothing is thrown; without
        // this flag such an import would pass that check unnoticed.
        bool raised = false;
        try {
            testhost::ImportFiles(plugin, target, {path});
        } catch (const platform::CHResultError& error) {
            raised = true;
            EXPECT_EQ(error.Code(), platform::kE_ARITHMETIC_OVERFLOW) << c.name;
        }
        EXPECT_TRUE(raised) << c.name;
        // What was sent before the error stays in the target, and the failing line itself leaves
        // nothing, neither a begun point nor its coordinates.
        EXPECT_EQ(target.Records(), (Log{"SetSlopeDistance(1)"})) << c.name;
        // The balance must hold after the exception too, so whatever the import had taken by then
        // is given back while the error passes through.
        EXPECT_TRUE(target.ledger.Balanced()) << c.name;
    }
}

// The real recordings, with the name and code positions each was recorded with.
struct Sample {
    const char* file;
    int pointStart, pointLen, codeStart, codeLen;
    // May be empty: the comparison then covers zero records and is true for any import.
    Log head;     // the first records with the standard-header option on
    // In file order, repeated names included, since the list is compared as a whole.
    Log stations; // the names of the points begun with the code S, option on
    // With the option on: the points and observations begun, the angles sent, the untagged lines.
    long points, observations, angles, untagged;
};

// Imports a file from disk with exactly the settings given. Unlike Import() it adds no DeviceType
// and checks no balance, so the caller has to do both.
std::unique_ptr<CTestTarget> ImportPath(const std::string& path, const Settings& settings) {
    testhost::CPluginHolder plugin;
    plugin.Configure(settings);
    auto target = std::make_unique<CTestTarget>();
    testhost::ImportFiles(plugin, *target, {path});
    return target;
}

// A file that cannot be opened gives an empty list and no error, because the first getline fails
// at once. The samples test uses this to find out whether the recordings are present.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Turns degrees, minutes and seconds into the number text found in the log: 110, 8, 49 gives about
// 110.1469. Meant for angles of zero or more, since minutes and seconds are added whatever the
// sign of the degrees.
std::string Angle(int degrees, int minutes, int seconds) {
    return Number(degrees + minutes / 60.0 + seconds / 3600.0);
}

// Runs whole recordings with the option on and compares totals, opening records and station names;
// a second run without the option is then measured against the first.
TEST(M5Samples, ImportTheRealRecordings) {
    // The figures belong together, so check them as a set when behaviour changes. In survey-d1, 20
    // observations with two angles each make 40; in survey-e, 320 observations carry 568 angles,
    // fewer than two each. In survey-a the observation named 1 also has the code S, but it is no
    // station because it was not begun as a point.
    const Sample samples[] = {
        {"survey-a.m5.dat",
         16,
         4,
         20,
         5,
         {"BeginPoint(0)", "SetPointCode(A)", "SetX(0)", "SetY(0)", "BeginPoint(0)", "SetPointCode(S)",
          "SetX(23.926)", "SetY(46.475)", "SetZ(0)", "SetTargetHeight(1.5)", "SetInstrumentHeight(1.486)",
          "BeginObservation(1)", "SetPointCode(S)", "SetZ(12.232)", "BeginPoint(1100)",
          "SetPointCode(CONTR)"},
         {"0"},
         144,
         1,
         0,
         0},
        {"survey-d1.m5.dat",
         17,
         11,
         11,
         6,
         {"BeginObservation(0)", "SetPointCode(A)", "SetHorizontalAngle(" + Angle(110, 8, 49) + ")",
          "SetVerticalAngle(" + Angle(78, 40, 20) + ")",
          // the station's line, its code 'S' at index 31, begins the station
          "BeginPoint(1)", "SetPointCode(S)", "SetY(0)", "SetX(0)", "SetZ(0)", "SetTargetHeight(0)",
          "SetInstrumentHeight(1.645)", "SetTargetHeight(1.534)", "SetTemperature(20)", "SetPressure(1000)",
          "BeginObservation(2)", "SetSlopeDistance(6.552)", "SetHorizontalAngle(" + Angle(340, 1, 5) + ")",
          "SetVerticalAngle(" + Angle(91, 16, 19) + ")", "BeginPoint(2)", "SetY(-2.239)", "SetX(6.156)",
          "SetZ(-0.034)"},
         {"1"},
         20,
         20,
         40,
         0},
        {"survey-d2.m5.dat", 17, 11, 11, 6, {}, {"3"}, 18, 18, 36, 0},
        {"survey-d3.m5.dat", 17, 11, 11, 6, {}, {"4"}, 20, 20, 40, 0},
        {"survey-d4.m5.dat",
         17,
         11,
         11,
         6,
         {"SetTargetHeight(1.6)", "SetInstrumentHeight(0)", "SetTemperature(7)", "SetPressure(1013)",
          "SetTemperature(20)", "SetPressure(1000)", "BeginObservation(0)", "SetPointCode(A)"},
         {"1"},
         22,
         22,
         44,
         0},
        {"survey-e.m5.dat", 17, 11, 11, 6, {}, {"1", "49", "45", "51"}, 287, 320, 568, 0},
    };
    for (const auto& sample : samples) {
        // ELTA_SAMPLES_DIR has to be defined by the build as a string literal naming the folder
        // that holds "m5".
        const std::string path = std::string(ELTA_SAMPLES_DIR) + "/m5/" + sample.file;
        const std::vector<std::string> lines = ReadLines(path);
        // Skipping leaves the whole test, not just this round of the loop, so the samples after a
        // missing or empty file are not imported either.
        if (lines.empty())
            GTEST_SKIP() << "no samples";

        const Settings positions = {{u"DeviceType", 3},
                                    {u"PointStart", sample.pointStart},
                                    {u"PointLen", sample.pointLen},
                                    {u"CodeStart", sample.codeStart},
                                    {u"CodeLen", sample.codeLen}};
        // Counts the records that start with the prefix; rfind with position 0 looks nowhere else
        // in the text. The opening bracket in most prefixes keeps the match to one call name,
        // while the bare "Begin" used further down takes in every kind of record.
        const auto count = [](const Log& records, const std::string& prefix) {
            return std::count_if(records.begin(), records.end(),
                                 [&prefix](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        };

        Settings on = positions;
        on[u"CheckSTNDEF_M5"] = 1;
        const auto full = ImportPath(path, on);
        EXPECT_TRUE(full->ledger.Balanced()) << sample.file;
        const Log records = full->Records();
        // Builds a list with as many copies of the message as there are untagged lines; a count of
        // zero gives an empty list, so no other message may appear either.
        EXPECT_EQ(full->Messages(), Log(static_cast<std::size_t>(sample.untagged),
                                        "Строка  содержит данные в неизвестном формате"))
            << sample.file;
        EXPECT_EQ(count(records, "BeginPoint("), sample.points) << sample.file;
        EXPECT_EQ(count(records, "BeginObservation("), sample.observations) << sample.file;
        // With the option on, coordinate lines begin ordinary points, so this kind of record must
        // not occur.
        EXPECT_EQ(count(records, "BeginCoordinatePoint("), 0) << sample.file;
        EXPECT_EQ(count(records, "SetHorizontalAngle(") + count(records, "SetVerticalAngle("), sample.angles)
            << sample.file;
        // Protects the iterator arithmetic below, which would run past the end if fewer records
        // than expected were made.
        ASSERT_GE(records.size(), sample.head.size()) << sample.file;
        EXPECT_EQ(Log(records.begin(), records.begin() + static_cast<long>(sample.head.size())), sample.head)
            << sample.file;
        Log stations;
        // Looks at neighbouring pairs, since the code is sent right after the point begins.
        // Writing i + 1 < size keeps an empty list from wrapping around. The name is cut from
        // between the brackets: "BeginPoint(49)" has 14 characters, so two characters from index
        // 11 give 49.
        for (std::size_t i = 0; i + 1 < records.size(); ++i)
            if (records[i].rfind("BeginPoint(", 0) == 0 && records[i + 1] == "SetPointCode(S)")
                stations.push_back(records[i].substr(11, records[i].size() - 12));
        EXPECT_EQ(stations, sample.stations) << sample.file;

        // Without the option no station is ever opened (the recordings hold no station texts):
        // no record is begun, no angle or height passes, and the coordinates are sent all the same.
        Settings off = positions;
        off[u"CheckSTNDEF_M5"] = 0;
        const auto plain = ImportPath(path, off);
        EXPECT_TRUE(plain->ledger.Balanced()) << sample.file;
        const Log plainRecords = plain->Records();
        // One representative of everything that needs an open station; a single hit would mean
        // that some line had opened one.
        for (const char* prefix : {"Begin", "SetPointCode(", "SetHorizontalAngle(", "SetVerticalAngle(",
                                   "SetTargetHeight(", "SetInstrumentHeight(", "SetHasVerticalAngle("})
            EXPECT_EQ(count(plainRecords, prefix), 0) << sample.file << " " << prefix;
        // The numbers come from the first run, so they need no table of their own. Just the counts
        // are compared, not the values.
        for (const char* prefix : {"SetX(", "SetY(", "SetZ(", "SetSlopeDistance("})
            EXPECT_EQ(count(plainRecords, prefix), count(records, prefix)) << sample.file << " " << prefix;
        // Keeps the comparison above from passing on two empty results, where zero would equal
        // zero.
        EXPECT_GT(count(plainRecords, "SetX("), 10) << sample.file;
    }
}

} // namespace
