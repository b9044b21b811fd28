// REC500 recordings: fixed-column lines, the configured name and code positions, fixed units and the
// instrument's angle notation, seen through the plug-in as a host sees it.
#include "support/TestHost.h"

#include "parsers/ParserREC500.h"
#include "parsers/Rec500Separators.h"
#include "platform/HResult.h"
#include "plugin/ImportSettings.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <map>
#include <random>

using testhost::CTestTarget;
using Log = std::vector<std::string>;
using Settings = std::map<std::u16string, int>;

namespace {

// The eight-character record number, then the 28 columns of the point-identification field (name
// and code), then the data blocks.
std::string RecLine(const std::string& pointField, const std::string& blocks) {
    std::string line = "   0001 " + pointField;
    if (pointField.size() < 28)
        line.append(28 - pointField.size(), ' ');
    return line + blocks;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines)
        bytes += line + "\n";
    return bytes;
}

Settings Rec500(Settings settings) {
    settings[u"DeviceType"] = 2;
    return settings;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Target records and the texts handed to value parsers, in order.
Log Trace(const CTestTarget& target) {
    return target.log.Filter([](const std::string& entry) {
        static const char* const skipped[] = {
            "Get", "Release(", "AddRef(", "ReportProgress(", "SetCurrentLine(", "SetCurrentFile("};
        for (const char* prefix : skipped)
            if (StartsWith(entry, prefix))
                return false;
        return true;
    });
}

std::size_t Count(const Log& log, const std::string& entry) {
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
}

// What holds for every REC500 import: no message, every reference given back, and after construction
// only dotted-DMS angle parsers and metre length parsers are requested.
std::unique_ptr<CTestTarget> Import(const std::vector<std::string>& lines, const Settings& settings = {}) {
    auto target = testhost::ImportBytes(Join(lines), Rec500(settings));
    EXPECT_TRUE(target->ledger.Balanced());
    EXPECT_EQ(target->Messages(), Log{});
    const Log requests =
        target->log.Filter([](const std::string& entry) { return StartsWith(entry, "Get"); });
    EXPECT_EQ(Count(requests, "GetValueParserFactory()"), 1u);
    EXPECT_EQ(Count(requests, "GetPressureParser(0)"), 1u);
    EXPECT_EQ(Count(requests, "GetTemperatureParser(0)"), 1u);
    EXPECT_EQ(Count(requests, "GetAngleParser(1)") + Count(requests, "GetLengthParser(0)") + 3,
              requests.size());
    return target;
}

// The host calls of one field with a token, before anything else is done with it.
const Log kFixedUnits = {"GetAngleParser(1)", "Release(angle1)", "GetLengthParser(0)", "Release(length0)"};

Log Concat(std::initializer_list<Log> parts) {
    Log out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct LineCase {
    const char* name;
    Settings settings;
    std::vector<std::string> lines;
    Log expected;
};

TEST(Rec500Lines, WorkedExampleCallByCall) {
    const auto target = Import({RecLine("1001     12", "Hz 123.4512 V1 87.1234 SD 123.456")});
    Log entries = target->log.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(StartsWith(entries.front(), "SetCurrentFile("));
    entries.erase(entries.begin());

    const Log expected = Concat({
        {"GetValueParserFactory()", "GetLengthParser(0)", "GetAngleParser(1)", "GetPressureParser(0)",
         "GetTemperatureParser(0)", "SetCurrentLine(0)"},
        kFixedUnits, // KR 12 1001
        {"BeginObservation(1001)", "SetPointCode(12)"},
        kFixedUnits, // the point-identification text: token 101, not in the list
        kFixedUnits, // Hz 123.4512
        {"angle1.Parse(123.45.12)", "SetHorizontalAngle(123.7533333)"},
        kFixedUnits, // V1 87.1234
        {"angle1.Parse(87.12.34)", "SetVerticalAngle(87.20944444)"},
        kFixedUnits, // SD 123.456
        {"length0.Parse(123.456)", "SetSlopeDistance(123.456)"},
        {"ReportProgress(100)", "ReportProgress(100)", "Release(factory)", "Release(pressure0)",
         "Release(temperature0)", "Release(length0)", "Release(angle1)"},
    });
    EXPECT_EQ(entries, expected);
}

TEST(Rec500Lines, SeparatorPass) {
    const LineCase cases[] = {
        {"coordinate blocks begin a point",
         {},
         {RecLine("1001     12", "X 10.5 Y 20.25 Z 30")},
         {"BeginPoint(1001)", "SetPointCode(12)", "length0.Parse(10.5)", "SetX(10.5)", "length0.Parse(20.25)",
          "SetY(20.25)", "length0.Parse(30)", "SetZ(30)"}},
        {"a name TREE takes the E separator, the block E stays in the angle's value",
         {},
         {RecLine("TREE", "Hz 10.0000 E 100.0")},
         {"BeginObservation(TREE)", "angle1.Parse(10.00.00 E 100.0)"}},
        {"th followed by h: h stays in the value of th",
         {},
         {RecLine("", "th 1.5 h 2.0")},
         {"length0.Parse(1.5 h 2.0)"}},
        {"h before th: both split off",
         {},
         {RecLine("", "h 1.2 th 1.5")},
         {"length0.Parse(1.2)", "SetHeightDifference(1.2)", "length0.Parse(1.5)", "SetTargetHeight(1.5)"}},
        {"ih then h", {}, {RecLine("", "ih 1.6 h 0.5")}, {"length0.Parse(1.6 h 0.5)"}},
        {"N_ and E_ as the first N and E",
         {},
         {RecLine("", "N_ 2.0 E_ 3.0")},
         {"length0.Parse(2.0)", "SetX(2)", "length0.Parse(3.0)", "SetY(3)"}},
        {"only the first occurrence of an identifier is split off",
         {},
         {RecLine("", "SD 1.0 SD 2.0 HD 3.0")},
         {"length0.Parse(1.0 SD 2.0)", "length0.Parse(3.0)", "SetHorizontalDistance(3)"}},
        {"a value keeps its leading spaces and its unit word, which selects nothing",
         {},
         {RecLine("", "SD    12.5 ft HD 3.0 m")},
         {"length0.Parse(   12.5 ft)", "length0.Parse(3.0 m)"}},
        {"air values with the construction codes",
         {},
         {RecLine("", "T_ 20.5 P 750")},
         {"temperature0.Parse(20.5)", "SetTemperature(20.5)", "pressure0.Parse(750)", "SetPressure(750)"}},
        {"code INPUT leads with TR and begins no record; its N takes the separator",
         {},
         {RecLine("1001     INPUT", "SD 12.5 N 5.0 E 6.0")},
         {"length0.Parse(12.5 N 5.0)", "length0.Parse(6.0)", "SetY(6)"}},
        {"code input in lower case leads with KR",
         {},
         {RecLine("1001     input", "SD 12.5")},
         {"BeginObservation(1001)", "SetPointCode(input)", "length0.Parse(12.5)", "SetSlopeDistance(12.5)"}},
        {"a name SD1 makes the point-identification text a distance",
         {},
         {RecLine("SD1      12", "Hz 1.0000")},
         {"BeginObservation(SD1)", "SetPointCode(12)", "length0.Parse(     12)", "SetSlopeDistance(12)",
          "angle1.Parse(1.00.00)", "SetHorizontalAngle(1)"}},
        {"name and code are handed out once: a PI block begins nothing, and its P stays in it",
         {},
         {RecLine("1001     12", "SD 5.0 PI 7 P 750")},
         {"BeginObservation(1001)", "SetPointCode(12)", "length0.Parse(5.0)", "SetSlopeDistance(5)"}},
        {"a '|' in the name splits the lead field; name and code are handed out whole",
         {},
         {RecLine("10|01    12", "SD 1.0"), RecLine("1002     12", "SD 2.0")},
         {"BeginObservation(10|01)", "SetPointCode(12)", "length0.Parse(1.0)", "SetSlopeDistance(1)",
          "BeginObservation(1002)", "SetPointCode(12)", "length0.Parse(2.0)", "SetSlopeDistance(2)"}},
        {"values on later lines follow the record begun last",
         {},
         {RecLine("1001     12", "X 1 Y 2"), RecLine("", "Hz 90.0000"), RecLine("1002", "SD 4")},
         {"BeginPoint(1001)", "SetPointCode(12)", "length0.Parse(1)", "SetX(1)", "length0.Parse(2)",
          "SetY(2)", "angle1.Parse(90.00.00)", "SetHorizontalAngle(90)", "BeginObservation(1002)",
          "length0.Parse(4)", "SetSlopeDistance(4)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trace(*Import(c.lines, c.settings)), c.expected) << c.name;
}

// The separator pass exactly as it reads: each identifier searched, in list order, in the line as the
// insertions before it left it.
std::u16string LiteralSeparatorPass(std::u16string rest) {
    for (const char16_t* identifier : kFieldTokens) {
        const std::size_t z = rest.find(identifier);
        if (z != std::u16string::npos && z >= 2 && rest[z - 2] != u'|')
            rest.insert(z, 1, u'|');
    }
    return rest;
}

class CRec500Probe : public CParserREC500 {
public:
    using CParserREC500::CParserREC500;
    using CParserREC500::ListedFieldEnds;
    using CParserREC500::SListedEnds;
    // The line as the driver gets it, with the ends listed for it (none: ends is null).
    std::u16string_view Normalize(std::u16string_view line) {
        ListFieldEnds(nullptr, 0);
        return NormalizeLine(line);
    }
};

// The prepared line that a normalized line and its listed ends stand for: a '|' at every end that
// no character of the line fills, but for a last end at the line's end, which ends the line as the
// unlisted cut does. Each end that skips a character must skip a '|', and the line must hold no '|'
// that is not listed, or the listed cut is not the cut at the bars.
std::u16string PreparedLine(std::u16string_view line, const CRec500Probe::SListedEnds& listed) {
    std::u16string prepared;
    std::size_t at = 0;
    std::size_t bars = 0;
    for (std::size_t k = 0; k < listed.count; ++k) {
        const SFieldEnd end = listed.ends[k];
        EXPECT_LE(at, end.end);
        EXPECT_LE(end.end, line.size());
        prepared.append(line.substr(at, end.end - at));
        if (k + 1 == listed.count && end.end == line.size() && end.next == end.end)
            return prepared;
        prepared += u'|';
        if (end.next == end.end + 1) {
            EXPECT_EQ(line[end.end], u'|');
            ++bars;
        } else {
            EXPECT_EQ(end.next, end.end);
        }
        at = end.next;
    }
    prepared.append(line.substr(at));
    EXPECT_EQ(bars, static_cast<std::size_t>(std::count(line.begin(), line.end(), u'|')));
    return prepared;
}

// The token of a trimmed field as the driver reads it: up to the first space, a digit after two
// letters left out; the field must have one, with text after it.
void ExpectKnownToken(std::u16string_view field, std::size_t space, unsigned kind) {
    const std::size_t first = field.find(u' ');
    ASSERT_NE(first, std::u16string_view::npos);
    ASSERT_GT(first, 0u);
    ASSERT_LT(first + 1, field.size());
    EXPECT_EQ(space, first);
    std::u16string token(field.substr(0, first));
    if (token.size() >= 3 && token[2] >= u'0' && token[2] <= u'9')
        token = token.size() <= 4 ? token.erase(2, 1) : u"";
    EXPECT_EQ(kind, field_tokens::KindOfToken(token)) << testhost::Utf8(std::u16string(field));
}

// What the driver asks of the rest of a line after a field: the point split's letters and HD, and
// the dT of a hidden point's fourth line.
std::string RestAnswers(CLineCursor& cursor) {
    std::string answers;
    for (const std::u16string_view text : {u"Z", u"X", u"N", u"Y", u"E", u"HD"})
        answers += cursor.RestContains(text) ? '1' : '0';
    answers += cursor.RestView().compare(0, 2, u"dT") == 0 ? '1' : '0';
    return answers;
}

// The listed cut of line against the search for bars in prepared: the same fields, trimmed and as
// recorded, and the same answers about the rest after each.
void ExpectSameCut(std::u16string_view line, const CRec500Probe::SListedEnds& listed,
                   const std::u16string& prepared, std::size_t& knownTokens) {
    for (const EFieldCut cut : {EFieldCut::Trimmed, EFieldCut::AsRecorded}) {
        CLineCursor searched;
        CLineCursor cutListed;
        searched.UseLine(prepared);
        cutListed.UseListedLine(line, listed.ends, listed.count);
        while (!searched.RestEmpty()) {
            ASSERT_FALSE(cutListed.RestEmpty()) << testhost::Utf8(prepared);
            std::size_t first = 0, last = 0, listedFirst = 0, listedLast = 0;
            searched.CutNextField(cut, first, last);
            const SFieldEnd* const known = cutListed.CutListedField(cut, listedFirst, listedLast);
            knownTokens += known != nullptr;
            if (known != nullptr)
                ExpectKnownToken(
                    std::u16string_view(cutListed.LineData() + listedFirst, listedLast - listedFirst),
                    known->space - listedFirst, known->kind);
            ASSERT_EQ(
                testhost::Utf8(std::u16string(cutListed.LineData() + listedFirst, listedLast - listedFirst)),
                testhost::Utf8(std::u16string(searched.LineData() + first, last - first)))
                << testhost::Utf8(prepared);
            searched.EndField();
            cutListed.EndField();
            ASSERT_EQ(RestAnswers(cutListed), RestAnswers(searched)) << testhost::Utf8(prepared);
        }
        ASSERT_TRUE(cutListed.RestEmpty()) << testhost::Utf8(prepared);
    }
}

TEST(Rec500Lines, IdentifiersFitThePairTable) {
    // The first occurrences are found by a table of character pairs with a class for every character
    // that occurs in an identifier, 31 classes at most.
    std::u16string letters;
    for (const char16_t* token : kFieldTokens)
        for (const char16_t* c = token; *c != 0; ++c) {
            EXPECT_LT(*c, 128) << testhost::Utf8(token);
            if (letters.find(*c) == std::u16string::npos)
                letters += *c;
        }
    EXPECT_LE(letters.size(), 31u);
}

TEST(Rec500Lines, FirstOccurrencesMatchTheStringSearch) {
    // Lines of the identifiers' letters and others, in every length around the eight-character blocks
    // of the search, with characters beyond ASCII and below the lowest first letter mixed in.
    const std::u16string alphabet = u"NoneNPIADRXYEZSHDzV123thi_ |.0\u00e9\u0100\u8000\uffffANDoN";
    std::mt19937 random(4512);
    for (int round = 0; round < 40000; ++round) {
        std::u16string text;
        const std::size_t length = random() % 40;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        std::size_t first[kFieldKindCount];
        bool barFound = false;
        const std::uint32_t found = rec500::FindFirstOccurrences(text, first, barFound);
        ASSERT_EQ(barFound, text.find(u'|') != std::u16string::npos) << testhost::Utf8(text);
        for (unsigned kind = 0; kind < kFieldKindCount; ++kind) {
            const std::size_t expected = text.find(kFieldTokens[kind]);
            const bool has = (found >> kind & 1u) != 0;
            ASSERT_EQ(has, expected != std::u16string::npos) << testhost::Utf8(text) << ", kind " << kind;
            if (has) {
                ASSERT_EQ(first[kind], expected) << testhost::Utf8(text) << ", kind " << kind;
            }
        }
    }
}

// The name or code cut as the line format reads, for lines whose only white space is ASCII.
std::u16string LiteralCut(const std::u16string& rest, int position, int count) {
    const std::size_t start = static_cast<std::size_t>(std::max(position - 1, 0));
    if (start >= rest.size() || count <= 0)
        return u"";
    std::u16string text = rest.substr(start, static_cast<std::size_t>(count));
    const char16_t* const blanks = u" \t\n\v\f\r";
    text.erase(0, std::min(text.find_first_not_of(blanks), text.size()));
    text.erase(text.find_last_not_of(blanks) + 1);
    return text;
}

TEST(Rec500Lines, SeparatorPassMatchesTheLiteralAlgorithm) {
    // Lines made of the identifiers' letters, bars and blanks, where occurrences overlap and crowd,
    // in lengths on both sides of the eight-character blocks of the search and the copies, now and
    // then long enough for the rest to be indexed rather than searched, and with names and codes of
    // several lengths in the lead field. The line comes back without the separators, its fields
    // listed: they must be the fields of the prepared line that the literal pass writes, and where a
    // field's token is listed, the token the driver reads in the field.
    const std::u16string alphabet = u"NoePITGKRADXN_YE_ZSHDzV123thi|  nN\tdT";
    std::mt19937 random(20261220);
    CTestTarget target;
    std::size_t knownTokens = 0;
    std::size_t listedLines = 0;
    const int layouts[][4] = {{1, 0, 1, 0}, {1, 5, 10, 5}, {3, 11, 1, 9}, {2, 1, 30, 20}};
    for (const auto& layout : layouts) {
        CImportSettings settings;
        settings.PointStart = layout[0];
        settings.PointLen = layout[1];
        settings.CodeStart = layout[2];
        settings.CodeLen = layout[3];
        auto parser = std::make_unique<CRec500Probe>(&target, settings.Layout());
        for (int round = 0; round < 10000; ++round) {
            std::u16string rest;
            const std::size_t length = round % 100 == 0 ? 250 + random() % 400 : random() % 48;
            for (std::size_t i = 0; i < length; ++i)
                rest += alphabet[random() % alphabet.size()];
            if (rest.find_first_not_of(u' ') == std::u16string::npos)
                continue;
            const std::u16string expected = LiteralSeparatorPass(rest);
            const std::u16string code = LiteralCut(rest, layout[2], layout[3]);
            const std::u16string lead = (code == u"INPUT" ? u"|TR " : u"|KR ") + code + u" " +
                                        LiteralCut(rest, layout[0], layout[1]) + u"|";
            const std::u16string line(parser->Normalize(u"   0001 " + rest));
            if (expected.find(u'|') == std::u16string::npos) {
                ASSERT_EQ(testhost::Utf8(line), "") << testhost::Utf8(rest);
                continue;
            }
            const CRec500Probe::SListedEnds listed = parser->ListedFieldEnds();
            // A line with a '|' of its own comes back as the prepared line, cut at its bars.
            if (rest.find(u'|') != std::u16string::npos) {
                ASSERT_EQ(listed.ends, nullptr) << testhost::Utf8(rest);
                ASSERT_EQ(testhost::Utf8(line), testhost::Utf8(lead + expected)) << testhost::Utf8(rest);
                continue;
            }
            ASSERT_NE(listed.ends, nullptr) << testhost::Utf8(rest);
            ASSERT_EQ(testhost::Utf8(PreparedLine(line, listed)), testhost::Utf8(lead + expected))
                << testhost::Utf8(rest);
            ExpectSameCut(line, listed, lead + expected, knownTokens);
            ++listedLines;
        }
    }
    // Both ways are taken often, and the fields whose token the pass has found are checked too.
    EXPECT_GT(listedLines, 5000u);
    EXPECT_GT(knownTokens, 1000u);
    EXPECT_TRUE(target.ledger.Balanced());
}

TEST(Rec500Lines, NameAndCodeColumns) {
    const std::string line = RecLine("1001     12", "SD 1.0");
    const Log both = {"BeginObservation(1001)", "SetPointCode(12)", "SetSlopeDistance(1)"};
    const Log codeOnly = {"SetPointCode(12)", "SetSlopeDistance(1)"};
    const Log nameOnly = {"BeginObservation(1001)", "SetSlopeDistance(1)"};
    const LineCase cases[] = {
        {"defaults", {}, {line}, both},
        {"blank name", {}, {RecLine("         12", "SD 1.0")}, codeOnly},
        {"blank code", {}, {RecLine("1001", "SD 1.0")}, nameOnly},
        {"blank name and code", {}, {RecLine("", "SD 1.0")}, {"SetSlopeDistance(1)"}},
        {"name and code are trimmed", {}, {RecLine(" 1001   \t 12", "SD 1.0")}, both},
        {"PointStart 0 reads from column 9", {{u"PointStart", 0}}, {line}, both},
        {"negative PointStart does not shorten the name", {{u"PointStart", -5}}, {line}, both},
        {"lowest PointStart", {{u"PointStart", INT_MIN}, {u"PointLen", 4}}, {line}, both},
        {"PointLen 0", {{u"PointLen", 0}}, {line}, codeOnly},
        {"negative PointLen", {{u"PointLen", -1}}, {line}, codeOnly},
        {"PointStart at the last character",
         {{u"PointStart", 34}},
         {line},
         {"BeginObservation(0)", "SetPointCode(12)", "SetSlopeDistance(1)"}},
        {"PointStart just past the end", {{u"PointStart", 35}}, {line}, codeOnly},
        {"PointStart far past the end", {{u"PointStart", INT_MAX}, {u"PointLen", 1}}, {line}, codeOnly},
        {"PointLen to the end of the 32-bit range",
         {{u"PointLen", INT_MAX}},
         {line},
         {"BeginObservation(1001     12                 SD 1.0)", "SetPointCode(12)", "SetSlopeDistance(1)"}},
        {"code from column 9",
         {{u"CodeStart", 0}, {u"CodeLen", 4}},
         {line},
         {"BeginObservation(1001)", "SetPointCode(1001)", "SetSlopeDistance(1)"}},
        {"CodeStart past the end", {{u"CodeStart", 100}}, {line}, nameOnly},
        {"negative CodeLen", {{u"CodeLen", -7}}, {line}, nameOnly},
        {"name and code may overlap",
         {{u"CodeStart", 1}, {u"CodeLen", 2}},
         {line},
         {"BeginObservation(1001)", "SetPointCode(10)", "SetSlopeDistance(1)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Import(c.lines, c.settings)->Records(), c.expected) << c.name;
}

TEST(Rec500Lines, LeadFieldWithoutNameOrCodeCostsNoUnitCalls) {
    // "|KR  |" trims to a field without a space: only the SD block requests parsers.
    const auto target = Import({RecLine("", "SD 1.0")});
    EXPECT_EQ(Count(target->log.Entries(), "GetAngleParser(1)"), 2u);
    EXPECT_EQ(Count(target->log.Entries(), "GetLengthParser(0)"), 2u);
}

TEST(Rec500Lines, ExcludedTextInNameOrCodeDropsTheLine) {
    const LineCase cases[] = {
        {"code MEASURE", {{u"CodeLen", 7}}, {RecLine("1001     MEASURE", "Hz 1.0000 SD 5.0")}, {}},
        {"code INPUT VALUE", {{u"CodeLen", 11}}, {RecLine("1001     INPUT VALUE", "SD 5.0")}, {}},
        {"name COORDINATES",
         {{u"PointLen", 11}, {u"CodeStart", 20}},
         {RecLine("COORDINATES", "X 1 Y 2")},
         {}},
    };
    for (const auto& c : cases) {
        const auto target = Import(c.lines, c.settings);
        EXPECT_EQ(Trace(*target), c.expected) << c.name;
        // Only the lead field was looked at.
        const Log& entries = target->log.Entries();
        const auto begin = std::find(entries.begin(), entries.end(), "SetCurrentLine(0)");
        ASSERT_NE(begin, entries.end());
        EXPECT_EQ(Log(begin + 1, begin + 1 + static_cast<std::ptrdiff_t>(kFixedUnits.size())), kFixedUnits)
            << c.name;
        EXPECT_EQ(*(begin + 1 + static_cast<std::ptrdiff_t>(kFixedUnits.size())), "ReportProgress(100)")
            << c.name;
    }
}

TEST(Rec500Lines, AngleNotation) {
    const std::pair<const char*, const char*> cases[] = {
        {"123.4512", "123.45.12"},
        {"  87.1234", "87.12.34"},
        {"359.5959", "359.59.59"},
        {"0.0000", "0.00.00"},
        {"123.45", "123.45.0"},
        {"123.4", "123.04.0"},
        {"123", ".12.3"},
        {"5", ".05.0"},
        {"123.45123", "123.45.123"},
        {"12.3456 gon", "12.34.56 gon"},
        {"-0.3015", "-0.30.15"},
        {"1.2.3", "1.2..3"},
    };
    std::vector<std::string> lines;
    Log parsed;
    for (const auto& [recorded, dotted] : cases) {
        lines.push_back(RecLine("", std::string("Hz ") + recorded));
        parsed.push_back(std::string("angle1.Parse(") + dotted + ")");
    }
    const auto target = Import(lines);
    EXPECT_EQ(target->log.Filter([](const std::string& e) { return e.find(".Parse(") != std::string::npos; }),
              parsed);

    EXPECT_EQ(Trace(*Import({RecLine("", "V2 240.0000 V3 90.3000")})),
              (Log{"angle1.Parse(240.00.00)", "SetVerticalAngle(240)", "angle1.Parse(90.30.00)",
                   "SetVerticalAngle(90.5)"}));
}

TEST(Rec500Lines, LinesWithoutFieldsMakeNoCall) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"eight spaces", "        "},
        {"spaces", std::string(60, ' ')},
        {"tabs", std::string(60, '\t')},
        {"spaces then tabs", "        \t\t\t"},
        {"seven characters", "   0001"},
        {"eight characters", "   0001 "},
        {"identifier at index 0", "   0001 X 1.0"},
        {"identifier at index 1", "   0001 1X 1.0"},
        {"name X1 and no blocks", RecLine("X1", "")},
        {"no type identifier", RecLine("1001     12", "m 1.002785 Om 399.9670")},
        {"POLAR heading", "   0005 POLAR" + std::string(60, ' ')},
        {"only the prefix has identifiers", "Hz SD X " + std::string(30, ' ')},
    };
    for (const auto& [name, line] : cases) {
        const auto target = Import({line});
        EXPECT_EQ(Trace(*target), Log{}) << name;
        // Not even the unit calls of a field.
        EXPECT_EQ(Count(target->log.Entries(), "GetAngleParser(1)"), 1u) << name;
    }
}

struct OverflowCase {
    const char* name;
    Settings settings;
};

TEST(Rec500Lines, PositionOverflowEndsTheImport) {
    const OverflowCase cases[] = {
        {"name start", {{u"PointStart", INT_MAX}, {u"PointLen", 2}}},
        {"name length", {{u"PointStart", 2}, {u"PointLen", INT_MAX}}},
        {"code start and length", {{u"CodeStart", INT_MAX}, {u"CodeLen", INT_MAX}}},
        {"code by one", {{u"CodeStart", 1000}, {u"CodeLen", INT_MAX - 998}}},
    };
    // Lines that never reach the cut import as usual with the same settings.
    const std::vector<std::string> harmless = {"", "        ", "   0001 "};
    for (const auto& c : cases) {
        {
            const auto target = testhost::ImportBytes(Join(harmless), Rec500(c.settings));
            EXPECT_EQ(Trace(*target), Log{}) << c.name;
            EXPECT_TRUE(target->ledger.Balanced()) << c.name;
        }

        testhost::CPluginHolder plugin;
        plugin.Configure(Rec500(c.settings));
        CTestTarget target;
        std::vector<std::string> lines = harmless;
        lines.push_back(RecLine("1001     12", "SD 1.0"));
        const std::string failing = testhost::WriteTempFile("overflow.dat", Join(lines));
        const std::string next = testhost::WriteTempFile("next.dat", Join({RecLine("1002", "SD 2.0")}));
        bool thrown = false;
        try {
            testhost::ImportFiles(plugin, target, {failing, next});
        } catch (const std::exception& error) {
            thrown = true;
            const auto* hresult = dynamic_cast<const platform::CHResultError*>(&error);
            ASSERT_NE(hresult, nullptr) << c.name;
            EXPECT_EQ(hresult->Code(), platform::kE_ARITHMETIC_OVERFLOW) << c.name;
        }
        EXPECT_TRUE(thrown) << c.name;
        EXPECT_TRUE(target.ledger.Balanced()) << c.name;
        EXPECT_EQ(target.Records(), Log{}) << c.name;
        EXPECT_EQ(Count(target.log.Entries(), "SetCurrentLine(3)"), 1u) << c.name;
        EXPECT_EQ(
            target.log.Filter([](const std::string& e) { return StartsWith(e, "SetCurrentFile("); }).size(),
            1u)
            << c.name;
    }
}

bool ReadSample(const char* file, std::string& bytes) {
    const std::string path = std::string(ELTA_SAMPLES_DIR) + file;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return true;
}

// Name at positions 17 to 19, code from 20, in both recordings.
const Settings kSampleLayout = {{u"PointStart", 17}, {u"PointLen", 3}, {u"CodeStart", 20}, {u"CodeLen", 5}};

std::unique_ptr<CTestTarget> ImportSample(const char* file) {
    std::string bytes;
    if (!ReadSample(file, bytes))
        return nullptr;
    auto target = testhost::ImportBytes(bytes, Rec500(kSampleLayout));
    EXPECT_TRUE(target->ledger.Balanced());
    EXPECT_EQ(target->Messages(), Log{});
    return target;
}

TEST(Rec500Samples, CaptureWithInputHeights) {
    const auto target = ImportSample("/rec500/capture-c.rec500.dat");
    if (!target)
        GTEST_SKIP() << "samples not found";
    EXPECT_EQ(target->Records(),
              (Log{"BeginPoint(0)", "SetPointCode(S)", "SetX(0)", "SetY(0)", "SetZ(0)", // 0002
                   "SetTargetHeight(1.5)", "SetInstrumentHeight(0)",                    // 0005 INPUT
                   "SetTargetHeight(0)", "SetInstrumentHeight(0)", "SetZ(0)",           // 0006 INPUT
                   "BeginPoint(1)", "SetX(-0.472)", "SetY(1.576)", "SetZ(0.004)"}));    // 0007
}

TEST(Rec500Samples, SurveyOfCoordinatePoints) {
    const auto target = ImportSample("/rec500/survey-b.rec500.dat");
    if (!target)
        GTEST_SKIP() << "samples not found";
    const Log records = target->Records();
    const Log firstLines = {
        "BeginPoint(506)", "SetPointCode(A)",    "SetX(58.67)",  "SetY(-59.853)",             // 0002
        "BeginPoint(506)", "SetPointCode(S)",    "SetX(63.174)", "SetY(-107.371)", "SetZ(0)", // 0004
        "SetPointCode(S)", "SetZ(157.454)",                                                   // 0006, Z only
        "BeginPoint(508)", "SetPointCode(0863)", "SetX(77.688)", "SetY(-91.484)",  "SetZ(156.261)", // 0007
    };
    ASSERT_GE(records.size(), firstLines.size());
    EXPECT_EQ(Log(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(firstLines.size())),
              firstLines);
    // 602 and 603 carry the code LIMIT right after the name; four points carry A28 behind a blank.
    EXPECT_EQ(Count(records, "SetPointCode(LIMIT)"), 2u);
    EXPECT_EQ(Count(records, "SetPointCode(A28)"), 4u);

    // 123 lines with X and Y blocks, 122 of them and the Z-only line with a Z block.
    std::size_t begins = 0, codes = 0, xs = 0, ys = 0, zs = 0;
    for (const auto& entry : records) {
        begins += StartsWith(entry, "BeginPoint(");
        codes += StartsWith(entry, "SetPointCode(");
        xs += StartsWith(entry, "SetX(");
        ys += StartsWith(entry, "SetY(");
        zs += StartsWith(entry, "SetZ(");
    }
    EXPECT_EQ(begins, 123u);
    EXPECT_EQ(codes, 124u);
    EXPECT_EQ(xs, 123u);
    EXPECT_EQ(ys, 123u);
    EXPECT_EQ(zs, 123u);
    EXPECT_EQ(records.size(), begins + codes + xs + ys + zs); // no observation, no other record
}

} // namespace
