// The format facts that the module reads by and elta-import's detection looks by (one table for
// both): lines made from the table, read by the module's fast paths and looked at by the detection.
#include "support/TestHost.h"

#include "cli/input/Detect.h"
#include "parsers/FormatFacts.h"
#include "plugin/ImportSettings.h"

#include <string>
#include <string_view>

namespace {

namespace facts = format_facts;
using Log = std::vector<std::string>;

const std::string kUnknownFormat = "ReportMessage(Строка  содержит данные в неизвестном формате)";

Log Records(const std::string& line, int deviceType) {
    const auto target = testhost::ImportBytes(line + "\n", {{u"DeviceType", deviceType}});
    EXPECT_TRUE(target->ledger.Balanced());
    return target->Records();
}

int Detected(const std::string& line) { return cli::LookAtLines({line}).device.value_or(-1); }

// Every value token, numbered or not, under each tag: the module reads the field and the detection
// takes the line for its format; one character of the tag changed, neither does.
TEST(FormatFacts, TaggedLinesReadAndDetectedAlike) {
    struct Format {
        std::string_view tag;
        int device;
    };
    for (const Format& format : {Format{facts::kTagR4, cli::kR4}, Format{facts::kTagR5, cli::kR5},
                                 Format{facts::kTagM5, cli::kM5}}) {
        const std::string tag(format.tag);
        // An R4 or R5 field with a digit where the table puts it: read as the token without it.
        std::string numbered = "SD";
        numbered.insert(facts::kFieldNumberPlace, "7");
        const std::string line = tag + "|PI1 P1       K1|" + numbered + " 12.5 m|";
        EXPECT_EQ(Detected(line), format.device) << line;
        const Log records = Records(line, format.device);
        EXPECT_NE(std::find(records.begin(), records.end(), "SetSlopeDistance(12.5)"), records.end())
            << line << ": " << ::testing::PrintToString(records);
        EXPECT_EQ(std::find(records.begin(), records.end(), kUnknownFormat), records.end()) << line;

        std::string otherTag = tag;
        otherTag.back() = '9';
        const std::string other = otherTag + "|PI1 P1       K1|SD 12.5 m|";
        EXPECT_EQ(Detected(other), -1) << other;
        const Log otherRecords = Records(other, format.device);
        EXPECT_NE(std::find(otherRecords.begin(), otherRecords.end(), kUnknownFormat), otherRecords.end())
            << other;
    }
}

// A REC500 line: the record number of the table's length, then the point text of the table's width.
// The module cuts the name from the first character after the number; the detection finds the same
// text. One character less of record number shifts both.
TEST(FormatFacts, Rec500RecordNumberAndPointText) {
    std::string number(facts::kRec500PrefixLength - 1, ' ');
    number.replace(number.size() - 3, 3, "123");
    std::string text = "P1234    K1";
    text.resize(static_cast<std::size_t>(facts::kRec500PointTextWidth), ' ');
    const std::string line = number + " " + text + "X 1.5 Y 2.5";
    EXPECT_EQ(Detected(line), cli::kRec500);
    EXPECT_EQ(Records(line, cli::kRec500),
              (Log{"BeginPoint(P1234)", "SetPointCode(K1)", "SetX(1.5)", "SetY(2.5)"}));
    const cli::FileLook look = cli::LookAtLines({line});
    EXPECT_EQ(look.pointTexts, 1u);

    const std::string shorter = line.substr(1);
    EXPECT_EQ(Detected(shorter), -1);
}

// The settings accept a layout up to the last position of the table's width and not one further.
TEST(FormatFacts, LayoutsEndAtThePointTextWidth) {
    struct Width {
        EDeviceType device;
        int width;
    };
    for (const Width& w : {Width{EDeviceType::R4, facts::kRec500PointTextWidth},
                           Width{EDeviceType::REC500, facts::kRec500PointTextWidth},
                           Width{EDeviceType::M5, facts::kM5PointTextWidth}}) {
        CImportSettings settings;
        settings.DeviceType = w.device;
        EXPECT_TRUE(settings.CheckFormat(1, 5, 6, w.width - 5)) << w.width;
        EXPECT_FALSE(settings.CheckFormat(1, 5, 6, w.width - 4)) << w.width;
    }
}

} // namespace
