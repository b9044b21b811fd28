// The name and code layout rules of the settings: the format check and its preview.
#include "plugin/FormatPreview.h"
#include "plugin/ImportSettings.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

const std::u16string kRec500Heading = u"Формат для Elta REC500:\n   0001 ";
const std::u16string kM5Heading = u"Формат для M5:\n";
const std::u16string kInvalid = u"НЕКОРРЕКТНЫЙ ФОРМАТ!!!";

CImportSettings WithType(int deviceType) {
    CImportSettings settings;
    settings.DeviceType = static_cast<EDeviceType>(deviceType);
    return settings;
}

struct FormatCase {
    int deviceType, pointStart, pointLen, codeStart, codeLen;
    bool accepted;
};

TEST(ImportSettings, CheckFormat) {
    const FormatCase cases[] = {
        {0, 1, 5, 10, 5, true},
        {0, 1, 5, 5, 5, false}, // shared position 5
        {0, 6, 5, 1, 5, true},  // name after the code
        {0, 1, 5, 6, 5, true},  // touching
        {0, 6, 5, 2, 5, false}, // code reaches into the name
        {0, 1, 5, 24, 5, true}, // code ends at 28
        {2, 1, 5, 24, 5, true},
        {3, 1, 5, 24, 5, false}, // M5 field is 27 wide
        {3, 1, 5, 23, 5, true},
        {1, 1, 5, 23, 5, true},
        {0, 1, 0, 10, 5, false}, // zero lengths
        {0, 1, 5, 10, 0, false},
        {0, 1, -3, 10, 5, false},
        {0, 30, 2, 1, 5, false}, // name beyond the field
        {2, -1, 5, 10, 5, true}, // starts are not tested from below
        {2, 0, 1, -5, 3, true},
        // Values near the 32-bit limit must not wrap into an accepted layout.
        {0, INT_MAX, 2, 1, 5, false},
        {0, 1, 5, INT_MAX, INT_MAX, false},
        {0, INT_MIN, INT_MAX, 10, 5, true}, // name ends at -2, before the code
        {0, INT_MAX, INT_MAX, INT_MAX, INT_MAX, false},
        {0, INT_MIN, INT_MIN, INT_MIN, INT_MIN, false},
        {0, INT_MIN, 1, INT_MIN + 1, 1, true},
    };
    for (const auto& c : cases) {
        const CImportSettings settings = WithType(c.deviceType);
        EXPECT_EQ(settings.CheckFormat(c.pointStart, c.pointLen, c.codeStart, c.codeLen), c.accepted)
            << c.deviceType << ": " << c.pointStart << "," << c.pointLen << "," << c.codeStart << ","
            << c.codeLen;
    }
}

TEST(ImportSettings, PreviewMarksNameAndCodeInTheRow) {
    EXPECT_EQ(FormatPreview(WithType(2), EDeviceType::REC500, 1, 5, 10, 5),
              kRec500Heading + u"PPPPP****CCCCC**************");
    EXPECT_EQ(FormatPreview(WithType(3), EDeviceType::M5, 1, 5, 10, 5),
              kM5Heading + u"PPPPP****CCCCC*************");
    // The heading follows the argument; the width follows the stored type.
    EXPECT_EQ(FormatPreview(WithType(3), EDeviceType::REC500, 1, 5, 10, 5),
              kRec500Heading + u"PPPPP****CCCCC*************");
    EXPECT_EQ(FormatPreview(WithType(2), EDeviceType::R4, 1, 5, 10, 5),
              kM5Heading + u"PPPPP****CCCCC**************");
    EXPECT_EQ(FormatPreview(WithType(2), EDeviceType::REC500, 20, 9, 1, 3),
              kRec500Heading + u"CCC****************PPPPPPPPP");
    EXPECT_EQ(FormatPreview(WithType(2), EDeviceType::REC500, 1, 0, 10, 5), kRec500Heading + kInvalid);
    EXPECT_EQ(FormatPreview(WithType(2), EDeviceType::REC500, 1, 5, 5, 5), kRec500Heading + kInvalid);
}

TEST(ImportSettings, PreviewNeverLeavesItsRow) {
    // Runs under the sanitizers: any write outside the row is caught there.
    const int values[] = {INT_MIN, INT_MIN + 1, -1000, -2, -1,   0,           1,      2,
                          5,       27,          28,    29, 1000, INT_MAX - 1, INT_MAX};
    for (int deviceType : {0, 2, 3})
        for (int ps : values)
            for (int pl : values)
                for (int cs : values)
                    for (int cl : values) {
                        const CImportSettings settings = WithType(deviceType);
                        const std::u16string preview =
                            FormatPreview(settings, EDeviceType::REC500, ps, pl, cs, cl);
                        const std::u16string row = preview.substr(kRec500Heading.size());
                        if (settings.CheckFormat(ps, pl, cs, cl))
                            ASSERT_EQ(row.size(), static_cast<std::size_t>(settings.FieldWidth()));
                        else
                            ASSERT_EQ(row, kInvalid);
                    }
}

TEST(ImportSettings, PreviewOfAStartBelowOneMarksOnlyPositionsInTheRow) {
    EXPECT_EQ(FormatPreview(WithType(2), EDeviceType::REC500, -1, 5, 10, 5),
              kRec500Heading + u"PPP******CCCCC**************");
}

} // namespace
