// R4 and R5 lines: fields, tokens, messages, point records, text rules and units.
#include "support/TestHost.h"
#include "support/TextReference.h"

#include "parsers/Dms.h"
#include "parsers/FieldTokens.h"
#include "parsers/ParserBase.h"
#include "parsers/Units.h"
#include "parsers/ValueSplit.h"
#include "plugin/ImportSettings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>

using testhost::CTestTarget;
using Log = std::vector<std::string>;

namespace {

// The two blanks after the first word are part of the text, and the logs are compared character
// for character, so closing them up would fail each case that expects this message.
const std::string kUnknownFormat = "ReportMessage(Строка  содержит данные в неизвестном формате)";
// The insert is the field as reported, without its outer blanks: a field of X followed by two
// blanks is expected as NoSpace("X").
std::string NoSpace(const std::string& field) { return "ReportMessage(" + field + " : нет пробела)"; }
std::string NoUnit(const std::string& text) { return "ReportMessage(" + text + " : нет единицы измерения)"; }
// The insert is the unit word alone, in its recorded letter case. The number before it and the
// field's token do not appear.
std::string UnknownUnit(const std::string& word) {
    return "ReportMessage(" + word + " : неизвестная единица измерения)";
}

// The last line gets its line feed too, so a list holding one empty string becomes a single line
// feed, while an empty list gives no bytes at all.
std::string Join(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines)
        bytes += line + "\n";
    return bytes;
}

// Device type 1 reads R5 lines and 0 reads R4 lines, so a test of R4 text has to pass 0 itself.
// The ledger check sits here so that each test using this helper also covers it, including imports
// whose lines are dropped or whose values are refused. It is an EXPECT, so the target is still
// returned and its log can be compared after a failure.
std::unique_ptr<CTestTarget> Import(const std::vector<std::string>& lines, int deviceType = 1) {
    auto target = testhost::ImportBytes(Join(lines), {{u"DeviceType", deviceType}});
    EXPECT_TRUE(target->ledger.Balanced());
    return target;
}

// Messages and setter calls share one list, so a case fixes not only what is sent but also where a
// complaint falls between the calls: a missing unit is reported before the value it belongs to.
struct RecordCase {
    const char* name;
    std::vector<std::string> lines;
    Log records;
};

// Each case runs in an import of its own, so flags and units chosen by one case cannot reach the
// next. State that must carry over has to be built from several lines of the same case.
void ExpectRecords(const RecordCase* cases, std::size_t count, int deviceType = 1) {
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(Import(cases[i].lines, deviceType)->Records(), cases[i].records) << cases[i].name;
}

TEST(R4R5Lines, FieldsTokensAndMessages) {
    // The token cases show that the digit is only ignored in third place: KR2 is read as KR, while
    // V1 needs its digit and X1 is not X, so "X1 5 m" sends nothing. A missing unit does not
    // discard the value: 12.5 is reported and then sent. The angle 123.4567 is reported as well,
    // but no call follows, because the angle parser in force at the start wants degrees, minutes
    // and seconds separated by points.
    const RecordCase cases[] = {
        {"empty line", {""}, {}},
        {"white space only", {"  \t "}, {kUnknownFormat}},
        {"tag only", {"For R5"}, {}},
        {"tag with leading blanks", {"   For R5|X 1 m"}, {"SetX(1)"}},
        {"trailing bar and empty fields", {"For R5||   |X 1 m|"}, {"SetX(1)"}},
        {"R4 line to the R5 parser", {"For R4|X 1 m|Y 2 m"}, {kUnknownFormat, "SetX(1)", "SetY(2)"}},
        {"wrong tag case", {"for r5|X 1 m"}, {kUnknownFormat, "SetX(1)"}},
        // The recordings close with it; it was once reported as an unknown format.
        {"closing END line", {"END                 ", "  END"}, {}},
        {"END with more on its line, or in another case",
         {"END|X 1 m", "END|", "END X", "end"},
         {kUnknownFormat, "SetX(1)", kUnknownFormat, kUnknownFormat, kUnknownFormat}},
        {"field without a space", {"For R5|PI1ABC|X 1 m"}, {NoSpace("PI1ABC"), "SetX(1)"}},
        {"digit as third token character",
         {"For R5|KR2 ABC1234|X 1 m|Y 2 m"},
         {"BeginPoint(1234)", "SetPointCode(ABC)", "SetX(1)", "SetY(2)"}},
        {"two-character tokens keep their digit", {"For R5|X1 5 m|V1 10 deg"}, {"SetVerticalAngle(10)"}},
        {"tokens are case-sensitive", {"For R5|Adr 0001|pi ABC1234|HZ 1 deg|x 1 m"}, {}},
        {"ignored kinds", {"For R5|TG 1 m|TR POLAR|ADR 7|None 1 m|Q 1 m"}, {}},
        {"all value kinds",
         {"For R5|X 1 m|N 2 m|N_ 3 m|Y 4 m|E 5 m|E_ 6 m|Z 7 m|SD 8 m|HD 9 m|h 10 m|ih 11 m|th 12 m|T_ 20 C|P "
          "750 "
          "Torr"},
         {"SetX(1)", "SetX(2)", "SetX(3)", "SetY(4)", "SetY(5)", "SetY(6)", "SetZ(7)", "SetSlopeDistance(8)",
          "SetHorizontalDistance(9)", "SetHeightDifference(10)", "SetInstrumentHeight(11)",
          "SetTargetHeight(12)", "SetTemperature(20)", "SetPressure(750)"}},
        {"value without a unit",
         {"For R5|SD 12.5|HD|X  "},
         {NoUnit("12.5"), "SetSlopeDistance(12.5)", NoSpace("HD"), NoSpace("X")}},
        {"angle without a unit keeps the DMS parser", {"For R5|Hz 123.4567"}, {NoUnit("123.4567")}},
        {"rejected value sends nothing and the line goes on", {"For R5|X abc m|Y 2 m"}, {"SetY(2)"}},
    };
    ExpectRecords(cases, std::size(cases));
}

TEST(R4R5Lines, MessageTextsAreExact) {
    // The R4 parser reports a field without a space too; the insert is the untrimmed field value.
    const auto target = Import({"For R4|Hz12", "For R4|SD  7.5  "}, 0);
    // Messages() holds the bare texts, whereas Records() wraps them as ReportMessage(...), so the
    // helpers at the top cannot be used for this comparison.
    EXPECT_EQ(target->Messages(), (Log{"Hz12 : нет пробела", "7.5 : нет единицы измерения"}));
}

TEST(R4R5Lines, PointRecords) {
    // The identification is cut by position: in "ABC12345" the code is ABC, the name is 1234 and
    // the 5 is ignored. The other fields decide the record: coordinates begin a point, distances
    // or angles begin an observation. The TI North case shows that the decision looks at
    // characters in the line and not at parsed tokens, since one capital N in a text turns a
    // height-only line into a point. The mark cases place the S at index 31, and it counts only
    // when the line also has a Z.
    const RecordCase cases[] = {
        {"coordinate line",
         {"For R5|PI1 ABC1234|X 1 m|Y 2 m|Z 3 m"},
         {"BeginPoint(1234)", "SetPointCode(ABC)", "SetX(1)", "SetY(2)", "SetZ(3)"}},
        {"eighth character unused",
         {"For R5|PI1 ABC12345|N 1 m|E 2 m"},
         {"BeginPoint(1234)", "SetPointCode(ABC)", "SetX(1)", "SetY(2)"}},
        {"code and name trimmed",
         {"For R5|KR  A 11  |X 1 m|Y 2 m"},
         {"BeginPoint(11)", "SetPointCode(A)", "SetX(1)", "SetY(2)"}},
        {"short value gives a code only",
         {"For R5|PI1 AB|SD 5 m"},
         {"SetPointCode(AB)", "SetSlopeDistance(5)"}},
        {"observation",
         {"For R5|PI1 ABC1234|SD 5 m|Hz 10 deg|V1 90 deg"},
         {"BeginObservation(1234)", "SetPointCode(ABC)", "SetSlopeDistance(5)", "SetHorizontalAngle(10)",
          "SetVerticalAngle(90)"}},
        {"height-only line is dropped whole", {"For R5|PI1 ABC1234|Z 5 m"}, {}},
        {"height-only after a point",
         {"For R5|PI1 ABC1234|X 1 m|Y 2 m", "For R5|PI1 DEF5678|Z 5 m"},
         {"BeginPoint(1234)", "SetPointCode(ABC)", "SetX(1)", "SetY(2)", "SetPointCode(DEF)", "SetZ(5)"}},
        {"Z with HD is an observation",
         {"For R5|PI1 ABC1234|Z 5 m|HD 3 m"},
         {"BeginObservation(1234)", "SetPointCode(ABC)", "SetZ(5)", "SetHorizontalDistance(3)"}},
        {"a capital N inside a text counts",
         {"For R5|PI1 ABC1234|TI North|Z 5 m"},
         {"BeginPoint(1234)", "SetPointCode(ABC)", "SetZ(5)"}},
        {"excluded texts discard the line",
         {"For R5|PI1 COORDINATES|X 1 m|Y 2 m", "For R5|KR MEASURE 1|SD 1 m"},
         {}},
        {"S-marked line begins no record but sends its values",
         {"For R5|PI1 ABC1234|X 1 m|Y 22 mS|Z 3 m"},
         {"SetX(1)", UnknownUnit("mS"), "SetY(22)", "SetZ(3)"}},
        {"S at index 31 without a Z is no mark",
         {"For R5|PI1 ABC1234|X 1 m|Y 22 mS"},
         {"BeginPoint(1234)", "SetPointCode(ABC)", "SetX(1)", UnknownUnit("mS"), "SetY(22)"}},
    };
    ExpectRecords(cases, std::size(cases));
}

TEST(R4R5Lines, SMarkIsTestedOnTheRawLine) {
    // The mark counts leading blanks, which are trimmed before the fields are read.
    const std::string marked = "  For R5|PI1 ABC1234|X 1 m|Y 2 S|Z 3 m";
    // The two leading blanks move the S from index 29 to 31. The assertion ties the text to that
    // position, so an edit that shifts the character stops here instead of showing up as a
    // puzzling difference in the log.
    ASSERT_EQ(marked[31], 'S');
    // A marked line loses its BeginPoint and SetPointCode calls only; the three coordinates are
    // still sent, and the S is also read as an unknown unit word.
    EXPECT_EQ(Import({marked})->Records(), (Log{"SetX(1)", UnknownUnit("S"), "SetY(2)", "SetZ(3)"}));
}

TEST(R4R5Lines, TextInformation) {
    // The run of blanks inside the text is part of what is recognised. The case with single blanks
    // is treated as an ordinary text, so the X after it is read.
    const std::string noReflector = "For R5|TI NO REFLECTOR             DR";
    const std::string normalReflector = "For R5|TI NORMAL REFLECTOR         PR";
    const std::string point = "For R5|PI1 ABC1234|X 1 m|Y 2 m";
    const Log pointCalls = {"BeginPoint(1234)", "SetPointCode(ABC)", "SetX(1)", "SetY(2)"};
    // The head is taken by value so that it can be extended and returned while pointCalls, which
    // several cases share, stays unchanged.
    const auto with = [](Log head, const Log& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // In the first case the reflector line sends height 0 and its X 9 is not read. The height 1.5
    // is replaced by 0 because the flag is set. After the point, 1.6 is replaced once more and the
    // flag then falls, so 1.7 is sent as recorded. When a point came before the text, the flag
    // does not outlast the text's own line, so the next height, 1.5, goes through unchanged.
    const RecordCase cases[] = {
        {"no reflector before any point stays in force",
         {noReflector + "|X 9 m", "For R5|th 1.5 m", point, "For R5|th 1.6 m", "For R5|th 1.7 m"},
         with({"SetTargetHeight(0)", "SetTargetHeight(0)"},
              with(pointCalls, {"SetTargetHeight(0)", "SetTargetHeight(1.7)"}))},
        {"no reflector after a point is cleared at once",
         {point, noReflector, "For R5|th 1.5 m"},
         with(pointCalls, {"SetTargetHeight(0)", "SetTargetHeight(1.5)"})},
        {"normal reflector clears the flag",
         {noReflector, normalReflector + "|X 9 m", "For R5|th 1.5 m"},
         {"SetTargetHeight(0)", "SetTargetHeight(1.5)"}},
        {"reflector texts need their exact spacing", {"For R5|TI NORMAL REFLECTOR PR|X 1 m"}, {"SetX(1)"}},
        {"Set Hz twice then another text drops that line",
         {"For R5|TI Set Hz|X 1 m", "For R5|TI Set Hz", "For R5|TI other|X 2 m", "For R5|TI other|X 3 m"},
         {"SetX(1)", "SetX(3)"}},
        {"Set Hz once then another text goes on", {"For R5|TI Set Hz", "For R5|TI other|X 2 m"}, {"SetX(2)"}},
        {"hidden point drops two point lines",
         {"For R5|TI HIDDEN POINT|X 9 m", point, point, point},
         pointCalls},
    };
    ExpectRecords(cases, std::size(cases));
}

TEST(R4R5Lines, HiddenPointSequence) {
    const std::string point = "For R5|PI1 ABC1234|X 1 m|Y 2 m";
    // The dT field is the only difference from the plain point line, so a different outcome in the
    // same place of a sequence comes from that field alone.
    const std::string delta = "For R5|PI1 ABC1234|dT 5|X 1 m|Y 2 m";
    const Log begun = {"BeginPoint(1234)", "SetPointCode(ABC)", "SetX(1)", "SetY(2)"};
    struct Case {
        const char* name;
        int texts; // HIDDEN POINT lines before the point lines
        std::vector<std::string> lines;
        std::vector<bool> handled; // per point line: whether it got through
    };
    // With one text, two point lines are dropped and the third gets through; with two texts only
    // one is dropped. Texts and dropped lines thus add up to three before a plain point line is
    // handled. A dT line in third place is dropped as well, and the line after it is handled
    // unless a new text starts the count again.
    const Case cases[] = {
        {"third point line ends the sequence", 1, {point, point, point, point}, {false, false, true, true}},
        {"third with dT is dropped too",
         1,
         {point, point, delta, point, point},
         {false, false, false, true, true}},
        {"each text adds one", 2, {point, point, point, point}, {false, true, true, true}},
        // Two hidden-point measurements in a row: before, the count passed 4 and every later point of
        // the file was lost.
        {"a text after the dT line starts a new sequence",
         1,
         {point, point, delta, "For R5|TI HIDDEN POINT|X 9 m", point, point, point, point},
         {false, false, false, false, false, true, true}},
        {"the new sequence counts its texts as the first one does",
         1,
         {point, point, delta, "For R5|TI HIDDEN POINT|X 9 m", "For R5|TI HIDDEN POINT|X 9 m", point, point,
          point},
         {false, false, false, false, true, true}},
    };
    for (const auto& c : cases) {
        // The X 9 m behind the text is a probe: no case expects SetX(9), so reading on after the
        // text would show up in the log.
        std::vector<std::string> lines(static_cast<std::size_t>(c.texts), "For R5|TI HIDDEN POINT|X 9 m");
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        // A handled point line always yields the same four calls and a dropped one yields none, so
        // the expected log is the block repeated once for each true entry.
        Log expected;
        for (bool handled : c.handled)
            if (handled)
                expected.insert(expected.end(), begun.begin(), begun.end());
        EXPECT_EQ(Import(lines)->Records(), expected) << c.name;
    }
}

// These cases look at the parser objects instead of the values sent. The import starts with
// length0, angle1, temperature0 and pressure0 in force, and a known unit word fetches the new
// parser before it releases the old one.
TEST(R4R5Lines, UnitWordsChooseValueParsers) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        Log calls; // factory and value-parser calls after construction
    };
    // In the first case ft replaces length0 by length1. The unknown yd changes nothing, so 7 is
    // still read by length1, until m brings length0 back. DMS fetches angle1 even when angle1 is
    // already in force. Only DMS values are rewritten: 90.0000 grd reaches angle4 as recorded. The
    // X 12.3456 DMS case separates the two effects of a unit: the angle parser is replaced and the
    // text rewritten, yet the value goes to the length parser, which X uses.
    const Case cases[] = {
        {"feet stay in force",
         {"For R5|SD 10 ft", "For R5|HD 7 yd|X 1 m"},
         {"GetLengthParser(1)", "Release(length0)", "length1.Parse(10)", "length1.Parse(7)",
          "GetLengthParser(0)", "Release(length1)", "length0.Parse(1)"}},
        {"DMS is rewritten to dotted text",
         {"For R5|Hz 123.4530 DMS|V1 90.0000 grd"},
         {"GetAngleParser(1)", "Release(angle1)", "angle1.Parse(123.45.30)", "GetAngleParser(4)",
          "Release(angle1)", "angle4.Parse(90.0000)"}},
        {"DMS without a point is whole degrees",
         {"For R5|Hz 90 DMS|V1 4530 DMS|V2 -7 DMS"},
         {"GetAngleParser(1)", "Release(angle1)", "angle1.Parse(90.00.00)", "GetAngleParser(1)",
          "Release(angle1)", "angle1.Parse(4530.00.00)", "GetAngleParser(1)", "Release(angle1)",
          "angle1.Parse(-7.00.00)"}},
        {"a unit selects by its own kind",
         {"For R5|X 12.3456 DMS"},
         {"GetAngleParser(1)", "Release(angle1)", "length0.Parse(12.34.56)"}},
        {"air values",
         {"For R5|T_ 68 F|P 29.9 InMerc|P 1013 hPa|P 760 Torr|T_ 20 C"},
         {"GetTemperatureParser(1)", "Release(temperature0)", "temperature1.Parse(68)",
          "GetPressureParser(0)", "Release(pressure0)", "pressure0.Parse(29.9)", "GetPressureParser(1)",
          "Release(pressure0)", "pressure1.Parse(1013)", "GetPressureParser(2)", "Release(pressure1)",
          "pressure2.Parse(760)", "GetTemperatureParser(0)", "Release(temperature1)",
          "temperature0.Parse(20)"}},
        {"pressure words as the instruments write them",
         {"For R5|P 750 mmHg|P 29.9 inHg|P 1000 mbar"},
         {"GetPressureParser(2)", "Release(pressure0)", "pressure2.Parse(750)", "GetPressureParser(0)",
          "Release(pressure2)", "pressure0.Parse(29.9)", "GetPressureParser(1)", "Release(pressure0)",
          "pressure1.Parse(1000)"}},
        {"angle words",
         {"For R5|Hz 1 deg|Hz 2 mil"},
         {"GetAngleParser(3)", "Release(angle1)", "angle3.Parse(1)", "GetAngleParser(5)", "Release(angle3)",
          "angle5.Parse(2)"}},
        {"other letter case and trailing words change nothing",
         {"For R5|SD 1 M|SD 2 FT|Hz 3 dms|SD 4 m m"},
         {"length0.Parse(1)", "length0.Parse(2)", "angle1.Parse(3)", "length0.Parse(4)"}},
    };
    // The test rfind(text, 0) == 0 asks whether the entry starts with the text. Setter calls and
    // messages are left out, so the cases list parser traffic only.
    const auto isUnitCall = [](const std::string& e) {
        return e.find(".Parse(") != std::string::npos || e.rfind("Release(", 0) == 0 ||
               e.rfind("Get", 0) == 0;
    };
    for (const auto& c : cases) {
        const auto target = Import(c.lines);
        Log calls = target->log.Filter(isUnitCall);
        // Drop the construction (factory and four parsers) and the destruction (five releases).
        ASSERT_GE(calls.size(), 10u) << c.name;
        // The check for at least ten entries keeps both erasures inside the log. With exactly ten,
        // nothing remains between them, which is the right result for a file that neither changes
        // a parser nor parses a value.
        calls.erase(calls.begin(), calls.begin() + 5);
        calls.erase(calls.end() - 5, calls.end());
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

TEST(R4R5Lines, UnknownUnitWordsAreReportedOncePerFileAndWord) {
    // A report needs a single unknown word behind a number in a field that takes a unit. Therefore
    // "abc yd" and "- yd" pass without a message, as do "m m", which is no single word, and the yd
    // in TI, TR and Om fields. In "V1 3 F" the word is known, though it belongs to temperatures,
    // so it is not reported either; the 3 is then refused by the angle parser and nothing is sent.
    const RecordCase cases[] = {
        // Once read silently in the unit in force.
        {"each word once, then read in the unit in force",
         {"For R5|SD 10 yd|HD 7 yd|SD 3 in", "For R5|P 750 mmHG|SD 4 yd"},
         {UnknownUnit("yd"), "SetSlopeDistance(10)", "SetHorizontalDistance(7)", UnknownUnit("in"),
          "SetSlopeDistance(3)", UnknownUnit("mmHG"), "SetPressure(750)", "SetSlopeDistance(4)"}},
        // The angle parser in force reads dotted DMS text: "3" is refused.
        {"another letter case is another word",
         {"For R5|SD 1 M|SD 2 FT|Hz 3 dms|SD 5 m"},
         {UnknownUnit("M"), "SetSlopeDistance(1)", UnknownUnit("FT"), "SetSlopeDistance(2)",
          UnknownUnit("dms"), "SetSlopeDistance(5)"}},
        {"signed and fractional numbers",
         {"For R5|X -1 yd|Y .5 in|Z +2 mi"},
         {UnknownUnit("yd"), "SetX(-1)", UnknownUnit("in"), "SetY(0.5)", UnknownUnit("mi"), "SetZ(2)"}},
        {"known words, texts that are no word, no number before, fields without units",
         {"For R5|SD 4 m m|X abc yd|Y - yd|Z 12.0or R4|TI 5 yd|TR 5 yd|Om 5 yd|T_ 20 C|P 1000 hPa|Hz 1 "
          "DMS|HD 2 ft|V1 3 "
          "F"},
         {"SetSlopeDistance(4)", "SetTemperature(20)", "SetPressure(1000)", "SetHorizontalAngle(1)",
          "SetHorizontalDistance(2)"}},
    };
    ExpectRecords(cases, std::size(cases));

    // A new file reports its words again.
    testhost::CPluginHolder plugin;
    plugin.Configure({{u"DeviceType", 0}});
    // The word stands twice in each file, and both files go through one plugin in one call. Two
    // messages are the only right count: four would mean that repeats are reported, one that the
    // memory of words outlives a file.
    const std::string bytes = "For R4|SD 10 yd|SD 11 yd\n";
    CTestTarget target;
    testhost::ImportFiles(
        plugin, target,
        {testhost::WriteTempFile("unit-a.dat", bytes), testhost::WriteTempFile("unit-b.dat", bytes)});
    EXPECT_EQ(target.Messages(),
              (Log{"yd : неизвестная единица измерения", "yd : неизвестная единица измерения"}));
    // This test does not go through Import, so it has to check the ledger itself.
    EXPECT_TRUE(target.ledger.Balanced());
}

TEST(R4R5Lines, AngleValuesReachTheTarget) {
    // The value 123.4530 is 123 degrees, 45 minutes and 30 seconds: 123 + 45/60 + 30/3600 =
    // 123.7583333. Read as a decimal number it would give 123.453, so the first angle tells the
    // two readings apart, which 90.0000 cannot do.
    const auto target = Import({"For R5|PI1 ABC1234|Hz 123.4530 DMS|V1 90.0000 DMS"});
    EXPECT_EQ(target->Records(), (Log{"BeginObservation(1234)", "SetPointCode(ABC)",
                                      "SetHorizontalAngle(123.7583333)", "SetVerticalAngle(90)"}));
    // Whole degrees: once read as minutes (.90.0 refused, .45 as 0.75 degrees).
    EXPECT_EQ(Import({"For R5|PI1 ABC1234|Hz 45 DMS|V1 90 DMS"})->Records(),
              (Log{"BeginObservation(1234)", "SetPointCode(ABC)", "SetHorizontalAngle(45)",
                   "SetVerticalAngle(90)"}));
}

TEST(DmsRewrite, RecordedToDottedText) {
    // Minutes are the two characters after the point, padded on the left, and seconds are the
    // rest: 123.4 becomes 123.04.0, not 123.40.0. In this two-argument form a text without a point
    // has no degrees, so 4530 is read as 45 minutes and 30 seconds.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"123.4530", u"123.45.30"}, {u"123.453012", u"123.45.30.12"},
        {u"123.453", u"123.45.3"},   {u"123.4", u"123.04.0"},
        {u"0.0000", u"0.00.00"},     {u"4530", u".45.30"},
        {u"-0.3015", u"-0.30.15"},   {u"", u".00.0"},
        {u" 12 .3456", u"12.34.56"},
    };
    for (const auto& [recorded, dotted] : cases) {
        std::u16string text = recorded;
        // The rewrite changes its argument in place, so it works on a copy and the recorded text
        // stays available for the failure message. The true asks for a point after the second
        // digit of longer seconds, as in 30.12.
        RewriteDms(text, true);
        EXPECT_EQ(testhost::Utf8(text), testhost::Utf8(dotted)) << testhost::Utf8(recorded);
    }
    // Without the split the seconds stay in one piece as 123; with it they would read 12.3.
    std::u16string rec500 = u"123.45123";
    RewriteDms(rec500, false);
    EXPECT_EQ(testhost::Utf8(rec500), "123.45.123");
}

// The rule of the rewrite, spelled out piece by piece.
std::u16string DottedByTheRule(const std::u16string& text, bool splitSecondDecimals) {
    // The piece is passed by value because TrimWide changes its argument, and the callers hand
    // over temporaries.
    const auto trimmed = [](std::u16string piece) {
        TrimWide(piece);
        return piece;
    };
    // Without a point the degrees stay empty and rest stays 0, so the minutes are taken from the
    // start of the text.
    std::u16string degrees;
    std::size_t rest = 0;
    if (const std::size_t point = text.find(u'.'); point != std::u16string::npos) {
        degrees = trimmed(text.substr(0, point));
        rest = point + 1;
    }
    // The start is never beyond the end of the text, because rest is 0 or one past a point that
    // was found; a point at the very end gives an empty piece and no exception.
    std::u16string minutes = text.substr(rest, 2);
    // Padding comes before trimming, and the order shows in the result. "1.5" has one minute
    // character and becomes 1.05.0, but "1.5" with a blank behind it already has two, is not
    // padded, and becomes 1.5.0 after the trim.
    while (minutes.size() < 2)
        minutes.insert(0, u"0");
    minutes = trimmed(minutes);
    // The minimum keeps the start within the text when fewer than two characters follow the point.
    // For "123.4" one character is left, so the start is 5, the text's length, and the seconds are
    // empty.
    std::u16string seconds = trimmed(text.substr(rest + std::min<std::size_t>(text.size() - rest, 2)));
    // The check follows the trim, so seconds made only of white space also become 0. Two digits or
    // fewer are not split, which avoids a point with nothing behind it.
    if (seconds.empty())
        seconds = u"0";
    else if (splitSecondDecimals && seconds.size() > 2)
        seconds.insert(2, u".");
    return degrees + u"." + minutes + u"." + seconds;
}

TEST(DmsRewrite, AgreesWithTheRuleOnAnyText) {
    // The fixed seed makes a failing text come up again on the next run of the same build.
    std::mt19937 random(5);
    // The point and the blank are listed twice to be drawn more often, since they decide where the
    // text is cut.
    const std::u16string alphabet = u"0123456789..  \t-";
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        // Lengths run from 0 to 14, so the empty text is drawn too.
        const std::size_t length = random() % 15;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        for (const bool split : {false, true}) {
            std::u16string rewritten = text;
            RewriteDms(rewritten, split);
            ASSERT_EQ(testhost::Utf8(rewritten), testhost::Utf8(DottedByTheRule(text, split)))
                << testhost::Utf8(text) << (split ? " (split)" : "");
            // Whole degrees: a text without a point reads as the same text with ".0000".
            std::u16string degrees = text;
            // The third argument gives a text without a point whole degrees: 45 becomes 45.00.00
            // instead of .45.0. For a text with a point it must make no difference, so the
            // expectation then uses the text unchanged.
            RewriteDms(degrees, split, true);
            const bool hasPoint = text.find(u'.') != std::u16string::npos;
            ASSERT_EQ(testhost::Utf8(degrees),
                      testhost::Utf8(DottedByTheRule(hasPoint ? text : text + u".0000", split)))
                << testhost::Utf8(text) << (split ? " (split, degrees)" : " (degrees)");
        }
    }
}

// The rewrite works in place on the usual angle and piece by piece on anything else; both ways must
// give what the rule gives, whatever the text's capacity (the in-place way grows the text where it
// stands). Texts are built like recorded angles, with blanks, signs, long runs, several points or
// none, white space and other characters outside ASCII, and then have a character replaced.
TEST(DmsRewrite, AgreesWithTheRuleOnAngleLikeText) {
    std::mt19937 random(11);
    // The set must not be empty, because its size is the divisor.
    const auto pick = [&random](std::u16string_view from) { return from[random() % from.size()]; };
    const std::u16string_view digits = u"0123456789";
    const std::u16string_view blanks = u"    \t\x2003";
    // A hexadecimal escape takes in all hexadecimal digits that follow it, so a digit or a letter
    // from A to F written directly behind one of these would change the character. Here each is
    // followed by another escape.
    static constexpr char16_t kAnything[] = u"0123456789.. -+\t\r\v\x00A0\x2003\x0085\x00E9\x0660\x007F\0x";
    // The length is given explicitly because a view built from the pointer alone would end at the
    // zero inside the array. The 1 taken off is the terminating zero, which is not to be drawn.
    const std::u16string_view anything(kAnything, std::size(kAnything) - 1); // the zero in it included
    const auto run = [&](std::size_t count, std::u16string_view from) {
        std::u16string piece;
        for (std::size_t i = 0; i < count; ++i)
            piece += pick(from);
        return piece;
    };
    for (int round = 0; round < 40000; ++round) {
        // Up to ten blanks lead the text; in about three of four rounds they are plain blanks,
        // otherwise tabs and U+2003 may be among them.
        std::u16string text = run(random() % 11, random() % 4 == 0 ? blanks : u" ");
        if (random() % 5 == 0)
            text += u'-';
        // Usually up to four digits stand for the degrees, but about one round in eight allows up
        // to 39, to try texts far longer than a real angle.
        text += run(random() % (random() % 8 == 0 ? 40 : 5), digits);
        if (random() % 10 != 0)
            text += u'.';
        text += run(random() % (random() % 8 == 0 ? 40 : 9), digits);
        if (random() % 6 == 0)
            text += run(1 + random() % 3, anything);
        // The empty text is tested first, because its size would otherwise be a divisor of zero.
        if (!text.empty() && random() % 3 == 0)
            text[random() % text.size()] = pick(anything);
        for (const bool split : {false, true}) {
            // Each text is rewritten once with spare room and once after a request to give spare
            // room back, so that growth is tried both with and without a new allocation. In this
            // call a text grows by at most five characters, when an empty one becomes .00.0, so
            // the eight reserved are enough.
            for (const bool roomy : {false, true}) {
                std::u16string rewritten = text;
                if (roomy)
                    rewritten.reserve(text.size() + 8);
                else
                    rewritten.shrink_to_fit();
                RewriteDms(rewritten, split);
                ASSERT_EQ(testhost::Utf8(rewritten), testhost::Utf8(DottedByTheRule(text, split)))
                    << testhost::Utf8(text) << (split ? " (split)" : "") << (roomy ? " (roomy)" : "");
            }
            // Only texts without a point are tried with whole degrees here, as the flag matters
            // for these alone.
            if (text.find(u'.') == std::u16string::npos) {
                std::u16string degrees = text;
                RewriteDms(degrees, split, true);
                ASSERT_EQ(testhost::Utf8(degrees), testhost::Utf8(DottedByTheRule(text + u".0000", split)))
                    << testhost::Utf8(text) << (split ? " (split, degrees)" : " (degrees)");
            }
        }
    }
}

// Number and unit cut from the field where it stands in the line agree with the split of the copied
// field text and with the plain rule: trim, cut at the first space, trim the unit (and, for trimmed
// formats, the number's end); a text without a space keeps its value and has no unit.
TEST(ValueSplit, InTheLineAgreesWithSplittingTheCopy) {
    const std::u16string alphabet = u"12.m \t\x2003";
    std::mt19937 random(9);
    const auto trimmed = [](std::u16string text) {
        TrimWide(text);
        return text;
    };
    // Only the cut of each format is used, both for the rule and for the two functions under test.
    for (const SFormatDescription* format : {&kFormatR4, &kFormatM5}) {
        for (int round = 0; round < 20000; ++round) {
            std::u16string text;
            const std::size_t length = random() % 14;
            for (std::size_t i = 0; i < length; ++i)
                text += alphabet[random() % alphabet.size()];
            const std::u16string t = trimmed(text);
            // Only the plain blank separates. A tab or U+2003 between number and unit leaves the
            // text whole, so it has no unit.
            const std::size_t space = t.find(u' ');
            // The default is the untrimmed text: a blank followed by 1 has no inner blank after
            // the trim, so its value keeps the leading blank.
            std::u16string ruleValue = text;
            std::u16string ruleUnit;
            if (space != std::u16string::npos) {
                // The trimmed text neither starts nor ends with a blank, so a cut leaves something
                // on both sides. The number can still end in a tab, as in a 1 followed by tab,
                // blank and m; that tab goes only when the format trims.
                ruleValue = t.substr(0, space);
                if (format->cut == EFieldCut::Trimmed)
                    ruleValue = trimmed(ruleValue);
                ruleUnit = trimmed(t.substr(space + 1));
            }
            std::u16string copied = text;
            // The outputs start with a leftover text, so a function that leaves the unit untouched
            // when there is none fails the comparison with the empty unit.
            std::u16string copiedUnit = u"old";
            testhost::SplitCopiedValue(format->cut, copied, copiedUnit);
            // The field's text starts at index 3, behind the token and its blank, and ends before
            // the bar at size - 1. The bar shows that the split stops at the given end and does
            // not read on in the line.
            const std::u16string line = u"SD " + text + u"|";
            std::u16string inLine = u"old";
            std::u16string_view inLineUnit = u"old";
            const bool found =
                SplitValueText(line.data(), 3, line.size() - 1, format->cut, inLine, inLineUnit);
            ASSERT_EQ(found, space != std::u16string::npos) << testhost::Utf8(text);
            ASSERT_EQ(testhost::Utf8(copied), testhost::Utf8(ruleValue)) << testhost::Utf8(text);
            ASSERT_EQ(testhost::Utf8(copiedUnit), testhost::Utf8(ruleUnit)) << testhost::Utf8(text);
            ASSERT_EQ(testhost::Utf8(inLine), testhost::Utf8(ruleValue)) << testhost::Utf8(text);
            ASSERT_EQ(testhost::Utf8(std::u16string(inLineUnit)), testhost::Utf8(ruleUnit))
                << testhost::Utf8(text);
            // The same text without its trailing white space, split as a trimmed field is.
            std::u16string endTrimmed = text;
            while (!endTrimmed.empty() && IsWideSpace(endTrimmed.back()))
                endTrimmed.pop_back();
            const std::u16string trimmedLine = u"SD " + endTrimmed + u"|";
            const bool foundTrimmed = SplitValueText(trimmedLine.data(), 3, trimmedLine.size() - 1,
                                                     format->cut, inLine, inLineUnit, true);
            ASSERT_EQ(foundTrimmed, found) << testhost::Utf8(text);
            // When no blank is found the value is the field as it stands in this line, so the
            // expectation is the shortened text and not the original one. When one is found, the
            // missing end changes neither number nor unit.
            ASSERT_EQ(testhost::Utf8(inLine), testhost::Utf8(found ? ruleValue : endTrimmed))
                << testhost::Utf8(text);
            ASSERT_EQ(testhost::Utf8(std::u16string(inLineUnit)), testhost::Utf8(ruleUnit))
                << testhost::Utf8(text);
        }
    }
}

// A point field of nothing but the identification, through the host: the code is its first three
// characters and the name the next four, each trimmed; a record is begun for a name, a code is sent
// when there is one, and a field that trims to its token alone has no space.
TEST(PointIdSplit, AgreesWithTakingThreeThenFourCharacters) {
    // The recording's bytes are the code page's: 0xA0 is U+00A0, white space beyond ASCII.
    const std::string alphabet = "AB12 \t\xA0";
    std::mt19937 random(3);
    std::vector<std::string> lines;
    Log expected;
    for (int round = 0; round < 5000; ++round) {
        std::string bytes;
        // Up to 11 characters are drawn, four more than code and name use, so some fields have
        // text only beyond the seventh character and must yield no call at all.
        const std::size_t length = random() % 12;
        for (std::size_t i = 0; i < length; ++i)
            bytes += alphabet[random() % alphabet.size()];
        lines.push_back("For R5|PI1 " + bytes);
        std::u16string text;
        for (const char c : bytes)
            text += static_cast<char16_t>(static_cast<unsigned char>(c));
        std::u16string whole = text;
        TrimWide(whole);
        if (whole.empty()) {
            expected.push_back(NoSpace("PI1"));
            continue;
        }
        // Both pieces are taken from the same string, so the code must be taken first. Leading
        // blanks count as characters: from blank, A, blank, 11 the code is A and the name 11.
        std::u16string literal = text;
        const std::string code = testhost::Utf8(testhost::TakeLeft(literal, 3));
        const std::string name = testhost::Utf8(testhost::TakeLeft(literal, 4));
        // The record is begun before its code is sent, although the code stands first in the
        // field. The alphabet has no coordinate letters, so an observation is begun and never a
        // point.
        if (!name.empty())
            expected.push_back("BeginObservation(" + name + ")");
        if (!code.empty())
            expected.push_back("SetPointCode(" + code + ")");
    }
    // All lines go through one import, so the comparison also shows that no line leaves anything
    // behind for the next one.
    EXPECT_EQ(Import(lines)->Records(), expected);
}

TEST(FieldTokens, LookupAgreesWithComparingEveryEntry) {
    // The search starts at 1, so entry 0 is never matched and a token that is not found gives
    // kKindNone. The braces make that result unsigned like kind, since both returns of a lambda
    // must have the same type.
    const auto byComparing = [](std::u16string_view token) {
        for (unsigned kind = 1; kind < kFieldKindCount; ++kind)
            if (token == kFieldTokens[kind])
                return kind;
        return unsigned{kKindNone};
    };
    // Every token of up to three characters over the letters of the list and a few others, and the
    // tokens of four and more characters that the list holds, with one character changed.
    std::u16string letters;
    for (unsigned kind = 0; kind < kFieldKindCount; ++kind)
        for (const char16_t* c = kFieldTokens[kind]; *c != 0; ++c)
            if (letters.find(*c) == std::u16string::npos)
                letters += *c;
    // U+0100 and U+FF00 have a low byte of zero, so a lookup that looked only at the low byte
    // would take them for the end of a token.
    letters += u"1a\x0100\xFF00";
    std::vector<std::u16string> tokens{u"", u"None", u"Nonf", u"ADRS", u"PI1"};
    for (const char16_t a : letters) {
        tokens.push_back(std::u16string(1, a));
        for (const char16_t b : letters) {
            tokens.push_back(std::u16string{a, b});
            for (const char16_t c : letters)
                tokens.push_back(std::u16string{a, b, c});
        }
    }
    for (const std::u16string& token : tokens)
        ASSERT_EQ(field_tokens::KindOfToken(token), byComparing(token)) << testhost::Utf8(token);
}

TEST(UnitWords, LookupAgreesWithComparingEveryEntry) {
    // The result is the position in the list, or -1 for a word that is not in it; the lookup under
    // test must agree on both.
    const auto byComparing = [](std::u16string_view word) {
        for (int k = 0; k < UnitWordCount(); ++k)
            if (word == UnitWordAt(k))
                return k;
        return -1;
    };
    // Every word of up to three characters over the letters of the unit words and a few others, and
    // every unit word with one character changed, added or taken away.
    const std::u16string letters = u"mftDMSdegrilTonIMchPaCFHbx ";
    std::vector<std::u16string> words{u""};
    // Each pass extends the words of the previous length, which occupy the range from begin to
    // end. The end is fixed before the loop because the vector grows while it is read, and indexes
    // are used because growth may move the elements.
    for (std::size_t length = 1, begin = 0; length <= 3; ++length) {
        const std::size_t end = words.size();
        for (std::size_t w = begin; w < end; ++w)
            for (const char16_t c : letters)
                words.push_back(words[w] + c);
        begin = end;
    }
    for (int k = 0; k < UnitWordCount(); ++k) {
        const std::u16string word(UnitWordAt(k));
        // The index runs one past the last character so that a letter is also added at the end;
        // replacing and removing need a character there and are skipped. For ft at index 0 and the
        // letter m this gives mft, mt and t. Replacing a character by itself gives the word back,
        // which is how words longer than three letters are also looked up unchanged.
        for (std::size_t at = 0; at <= word.size(); ++at) {
            for (const char16_t c : letters) {
                words.push_back(word.substr(0, at) + c + word.substr(at));
                if (at < word.size())
                    words.push_back(word.substr(0, at) + c + word.substr(at + 1));
            }
            if (at < word.size())
                words.push_back(word.substr(0, at) + word.substr(at + 1));
        }
    }
    for (const std::u16string& word : words)
        ASSERT_EQ(UnitWordIndex(word), byComparing(word)) << testhost::Utf8(word);
}

TEST(R4R5Samples, ImportTheRealRecordings) {
    const std::pair<const char*, int> samples[] = {{"/r4/survey-a.r4.dat", 0}, {"/r5/survey-a.r5.dat", 1}};
    for (const auto& [file, deviceType] : samples) {
        const std::string path = std::string(ELTA_SAMPLES_DIR) + file;
        // The file is opened only to see whether it is there. The skip leaves the whole test, so
        // when the first recording is missing the second is not tried.
        if (FILE* f = std::fopen(path.c_str(), "rb"))
            std::fclose(f);
        else
            GTEST_SKIP() << "no samples";
        testhost::CPluginHolder plugin;
        plugin.Configure({{u"DeviceType", deviceType}});
        CTestTarget target;
        testhost::ImportFiles(plugin, target, {path});
        EXPECT_TRUE(target.ledger.Balanced());
        const Log records = target.Records();
        // Entries are counted by their beginning, as the arguments differ from point to point.
        const auto count = [&records](const std::string& prefix) {
            return std::count_if(records.begin(), records.end(),
                                 [&prefix](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        };
        EXPECT_GT(count("BeginPoint("), 100) << file;
        // Equal counts mean that no begun point lacks its X and no X is sent outside a point.
        EXPECT_EQ(count("BeginPoint("), count("SetX(")) << file;
        // The only complaints: TR fields without a text after their token (the closing END line
        // carries no tag, and is no complaint).
        int untagged = 0;
        for (const auto& message : target.Messages()) {
            if (message == "Строка  содержит данные в неизвестном формате")
                ++untagged;
            else
                EXPECT_EQ(message, "TR : нет пробела") << file;
        }
        EXPECT_EQ(untagged, 0) << file;
        // This must stop the test on failure, because the next two checks index the first two
        // entries. Messages are part of this list, so the checks also show that nothing is
        // reported before the first point.
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[0], "BeginPoint(0)") << file;
        EXPECT_EQ(records[1], "SetPointCode(A)") << file;
    }
}

} // namespace
