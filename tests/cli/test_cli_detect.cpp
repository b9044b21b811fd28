// The host's look at a recording, the choice of its settings and the texts it shows.
#include "cli/convert/MessageText.h"
#include "cli/input/Detect.h"
#include "cli/settings/FileSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using cli::Span;

struct ColumnCase {
    const char* what;
    std::vector<std::string> texts;
    std::optional<Span> name, code;
};

class FindColumnsTest : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(FindColumnsTest, FindsNameAndCode) {
    const ColumnCase& c = GetParam();
    const cli::Columns columns = cli::FindColumns(c.texts);
    EXPECT_EQ(columns.name.has_value(), c.name.has_value());
    EXPECT_EQ(columns.code.has_value(), c.code.has_value());
    if (columns.name && c.name) {
        EXPECT_EQ(*columns.name, *c.name) << columns.name->start << "," << columns.name->length;
    }
    if (columns.code && c.code) {
        EXPECT_EQ(*columns.code, *c.code) << columns.code->start << "," << columns.code->length;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FindColumnsTest,
    ::testing::Values(
        // Name right-aligned, code written straight after it or after blanks: the blanks place the
        // boundary, the glued texts are cut there.
        ColumnCase{"glued and apart",
                   {"   1100CONTR", "   11020067R", "      0A", "   1241 CORD"},
                   Span{4, 4},
                   Span{8, 5}},
        // Only glued texts: the turn from digits to letters.
        ColumnCase{"glued only", {"  0S", "  1", "  7S"}, Span{3, 1}, Span{4, 1}},
        // Code first, name right-aligned far to the right: the name has more distinct values.
        ColumnCase{"code first",
                   {"  A      10", "  S      11", "         12", "  A      13"},
                   Span{4, 8},
                   Span{3, 1}},
        // As many distinct values each: the one that repeats less is the name.
        ColumnCase{"tie",
                   {"100  ST", "101  BS", "102  FS", "103  FS", "     INPUT", "     INPUT"},
                   Span{1, 3},
                   Span{4, 7}},
        // One field only: a name, no code.
        ColumnCase{"one field", {"  12", " 123", "1234"}, Span{1, 4}, std::nullopt},
        ColumnCase{"blank texts", {"    ", ""}, std::nullopt, std::nullopt}),
    [](const auto& testInfo) {
        std::string name = testInfo.param.what;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST(LookAtLines, TypeFromTheFirstFieldOrThePrefix) {
    EXPECT_EQ(cli::LookAtLines({"For R4|KR A   1|X 1 m|Y 2 m|", "", "END"}).device, cli::kR4);
    EXPECT_EQ(cli::LookAtLines({"  For R5|Adr 1|KR A   1|"}).device, cli::kR5);
    EXPECT_EQ(cli::LookAtLines({"For M5|Adr 00001|TI  POLAR  |"}).device, cli::kM5);
    EXPECT_EQ(cli::LookAtLines({"   0001 OR.COOR", "   0002      1 X 1.0"}).device, cli::kRec500);
    // A tag is the whole first field; a prefix is blanks, digits and a blank in eight characters.
    EXPECT_FALSE(cli::LookAtLines({"For R44|x", "For M5x|", "   0a01 X", "    0001 X", "   0001"}).device);
    const cli::FileLook mixed = cli::LookAtLines({"For R5|a", "For M5|b", "For M5|c"});
    EXPECT_EQ(mixed.device, cli::kM5);
    EXPECT_EQ(mixed.tagged[cli::kR5], 1u);
}

TEST(LookAtLines, M5HeaderAndStations) {
    const std::string pi = "For M5|Adr 00003|PI1           A               0|";
    const cli::FileLook look = cli::LookAtLines({
        "For M5|Adr 00001|TI                             |20              5     |21             11     |22   "
        " "
        "         16     | ",
        pi + "Y 0.000 m   |X 0.000 m   |Z 0.000 m   | ",
    });
    ASSERT_TRUE(look.headerCode && look.headerName);
    EXPECT_EQ(*look.headerCode, (Span{11, 6}));
    EXPECT_EQ(*look.headerName, (Span{17, 11}));
    EXPECT_TRUE(look.NeedsStandardHeader());
    // A station text or a station marker lets stations begin with the option off.
    EXPECT_FALSE(
        cli::LookAtLines({"For M5|Adr 1|TI  STAT.   |", pi + "X 1 m|Y 1 m| "}).NeedsStandardHeader());
    EXPECT_FALSE(cli::LookAtLines({pi + "X 1 m|Y 1 m|O"}).NeedsStandardHeader());
    // Without coordinate lines there is nothing the option would begin.
    EXPECT_FALSE(cli::LookAtLines({pi + "SD 1 m|Hz 1 DMS| "}).NeedsStandardHeader());
}

TEST(LookAtLines, Rec500PointFieldEndsAtTheFirstBlock) {
    const cli::FileLook look =
        cli::LookAtLines({"   0001 POLAR", "   0002     1001   ST   X 5012.345 Y 3021.678",
                          "   0003     1002   FS   SD 45.123 Hz 12.3456", "   0004     1003   FS   SD 6.5"});
    ASSERT_TRUE(look.columnName && look.columnCode);
    EXPECT_EQ(*look.columnName, (Span{5, 4}));
    EXPECT_EQ(look.columnCode->start, 9);
    EXPECT_LE(look.columnCode->start + look.columnCode->length - 1, 14); // not into "X 5012.345"
    EXPECT_EQ(look.pointTexts, 3u);                                      // POLAR is a caption
}

// The file is read in blocks: lines that cross a block's end, a line longer than a block, CR LF
// endings and a last line without a line end must be the lines getline gives.
TEST(LookAtFile, TheLinesOfTheFileWhereverTheBlocksEnd) {
    std::string folder = ::testing::TempDir() + "/elta-look-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/look.dat";
    std::vector<std::string> lines;
    for (int n = 0; n < 3000; ++n)
        lines.push_back("For R5|Adr " + std::to_string(n) + "|KR ST  " + std::to_string(n % 7) + "|X 1 m|" +
                        (n % 3 == 0 ? "\r" : ""));
    lines.insert(lines.begin() + 1500, "For R5|Adr 1|TI " + std::string(70000, 'x') + "|");
    lines.push_back("For M5|Adr 9|TI last line, no line end|");
    {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t k = 0; k < lines.size(); ++k)
            out << lines[k] << (k + 1 < lines.size() ? "\n" : "");
    }
    const cli::FileLook read = cli::LookAtFile(path);
    const cli::FileLook expected = cli::LookAtLines(lines);
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
    ASSERT_TRUE(read.opened);
    EXPECT_EQ(read.lines, 3002u);
    EXPECT_EQ(read.lines, expected.lines);
    for (int type = 0; type < 4; ++type)
        EXPECT_EQ(read.tagged[type], expected.tagged[type]) << "type " << type;
    EXPECT_EQ(read.tagged[cli::kM5], 1u);
    EXPECT_EQ(read.device, expected.device);
}

TEST(ChooseSettings, CommandLineThenFileThenSavedThenDefaults) {
    cli::FileLook look = cli::LookAtLines({"For M5|Adr 1|PI1      1001CONTR   |X 1 m|Y 2 m| "});
    look.headerCode = Span{11, 6};
    look.headerName = Span{17, 11};

    cli::BaseSettings base;
    base.values = {0, 1, 5, 10, 5, 0};        // the module's defaults, as its SaveSettings gives them
    base.values[cli::kDeviceType] = cli::kR4; // saved
    base.saved[cli::kDeviceType] = true;
    base.values[cli::kCodeStart] = 3; // saved
    base.saved[cli::kCodeStart] = true;
    base.values[cli::kPointStart] = 2; // given
    base.commandLine[cli::kPointStart] = true;
    cli::FileSettings chosen = cli::ChooseSettings(base, look);
    EXPECT_EQ(chosen.values[cli::kDeviceType], cli::kM5);
    EXPECT_EQ(chosen.device, cli::Source::Content);
    EXPECT_EQ(chosen.name, cli::Source::CommandLine);
    EXPECT_EQ(chosen.values[cli::kPointStart], 2);
    EXPECT_EQ(chosen.code, cli::Source::Header);
    EXPECT_EQ(chosen.values[cli::kCodeStart], 11);
    EXPECT_EQ(chosen.values[cli::kStandardHeader], 1);
    EXPECT_EQ(chosen.header, cli::Source::Content);

    // Without the header, the columns; a forced other type takes nothing from the file.
    look.headerCode.reset();
    look.headerName.reset();
    chosen = cli::ChooseSettings(base, look);
    EXPECT_EQ(chosen.code, cli::Source::Columns);
    base.deviceAuto = false;
    base.values[cli::kDeviceType] = cli::kRec500;
    chosen = cli::ChooseSettings(base, look);
    EXPECT_EQ(chosen.code, cli::Source::Saved);
    EXPECT_EQ(chosen.values[cli::kCodeStart], 3);
    EXPECT_EQ(chosen.values[cli::kCodeLen], 5);

    // Nothing in the file: the saved type.
    base.deviceAuto = true;
    base.values[cli::kDeviceType] = cli::kR4;
    chosen = cli::ChooseSettings(base, cli::LookAtLines({"hello"}));
    EXPECT_EQ(chosen.values[cli::kDeviceType], cli::kR4);
    EXPECT_EQ(chosen.device, cli::Source::Saved);
}

TEST(MessageText, EnglishForEveryModuleText) {
    EXPECT_EQ(cli::EnglishText("Строка  содержит данные в неизвестном формате"),
              "line holds data in an unknown format");
    EXPECT_EQ(cli::EnglishText("12,5 : нет единицы измерения"), "12,5: no unit");
    EXPECT_EQ(cli::EnglishText("yd : неизвестная единица измерения"),
              "yd: unknown unit, read in the unit in force");
    EXPECT_EQ(cli::EnglishText(" : нет пробела"), ": no space after the field's token");
    EXPECT_EQ(cli::EnglishText("Формат для M5:\nPPPPP"), "Layout for Elta M5:\nPPPPP");
    EXPECT_EQ(cli::EnglishText("something else"), "something else");
    EXPECT_EQ(cli::MessageTemplate("x : нет единицы измерения"), "%s : нет единицы измерения");
}

TEST(MessageText, RussianWhenTheFirstSetVariableSaysSo) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        bool russian;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", true}, {nullptr, nullptr, "C.UTF-8", false},
        {"C", nullptr, "ru_RU.UTF-8", false},    {"", "ru_UA.UTF-8", "en_US.UTF-8", true},
        {nullptr, nullptr, "rus", false},        {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        for (auto [name, value] :
             {std::pair{"LC_ALL", c.all}, std::pair{"LC_MESSAGES", c.messages}, std::pair{"LANG", c.lang}}) {
            if (value != nullptr)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        EXPECT_EQ(cli::RussianLocale(), c.russian) << (c.all ? c.all : "-") << " " << (c.lang ? c.lang : "-");
    }
}

TEST(MessageLimit, TwentyOfEachTemplateThenASum) {
    cli::CMessageLimit limit;
    std::size_t shown = 0;
    for (int i = 0; i < 1254; ++i)
        shown += limit.Admit(std::to_string(i) + " : нет единицы измерения") ? 1 : 0;
    for (int i = 0; i < 3; ++i)
        shown += limit.Admit("Строка  содержит данные в неизвестном формате") ? 1 : 0;
    EXPECT_EQ(shown, 23u);
    const std::vector<std::string> summary = limit.TakeSummary();
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_NE(summary[0].find("... and 1,234 more: "), std::string::npos) << summary[0];
    EXPECT_TRUE(limit.TakeSummary().empty());
    EXPECT_TRUE(limit.Admit("Строка  содержит данные в неизвестном формате")); // a new file starts afresh
}

} // namespace
