// The look-ahead of point fields: what RestContains answers must be what a search of the rest of the
// line finds, however many point fields a line holds and however its end is cut back.
#include "parsers/ParserBase.h"
#include "parsers/PointRestScan.h"
#include "plugin/ImportSettings.h"
#include "support/TestHost.h"

#include <random>

namespace {

const std::u16string_view kNeedles[] = {u"X",  u"N",  u"Y",   u"E",   u"Z",  u"HD",  u"N_",  u"E_",
                                        u"_N", u"_E", u"|ih", u"|Om", u"|s", u"|dm", u"|nD", u"Ж"};

class CLookAheadProbe : public CParserBase {
public:
    CLookAheadProbe(Plugin::IImportTarget* importTarget, const CImportSettings* importSettings,
                    std::mt19937& random)
        : CParserBase(importTarget, importSettings->Layout(), kFormatR5), random_(random) {}

    int checks = 0;
    int mismatches = 0;

protected:
    void OnPointId(std::u16string_view, std::u16string&, std::u16string&) override {
        // Ask in a random order, sometimes cutting characters off the end in between.
        for (int round = 0; round < 3; ++round) {
            for (std::size_t i = 0; i < std::size(kNeedles); ++i) {
                const auto needle = kNeedles[random_() % std::size(kNeedles)];
                const bool expected = RestView().find(needle) != std::u16string_view::npos;
                ++checks;
                mismatches += RestContains(needle) != expected ? 1 : 0;
            }
            static constexpr char16_t kLetters[5] = {u'Z', u'X', u'N', u'Y', u'E'};
            bool has[5];
            RestContainsEach(kLetters, has);
            for (std::size_t k = 0; k < 5; ++k) {
                ++checks;
                mismatches += has[k] != (RestView().find(kLetters[k]) != std::u16string_view::npos) ? 1 : 0;
            }
            if (!RestEmpty() && random_() % 2 == 0)
                DropRestBack();
        }
    }

private:
    std::mt19937& random_;
};

TEST(RestLookAhead, AnswersAsASearchOfTheRestWould) {
    const std::u16string alphabet = u"XNYEZHD_|ihOmsdnPIЖ ";
    std::mt19937 random(7);
    testhost::CTestTarget target;
    CImportSettings settings;
    int checks = 0;
    {
        CLookAheadProbe parser(&target, &settings, random);
        for (int line = 0; line < 3000; ++line) {
            std::u16string text = u"For R5";
            // Every other line is long, so that its first point fields look ahead over hundreds of
            // characters and its last ones over a few.
            const bool longLine = line % 2 == 0;
            const int fields = 1 + static_cast<int>(random() % 12);
            for (int f = 0; f < fields; ++f) {
                text += random() % 3 == 0 ? u"|PI1 AB" : u"|";
                const std::size_t length = longLine ? random() % 90 : random() % 8;
                for (std::size_t i = 0; i < length; ++i)
                    text += alphabet[random() % alphabet.size()];
            }
            parser.ParseLine(text);
        }
        checks = parser.checks;
        EXPECT_EQ(parser.mismatches, 0);
    }
    EXPECT_GT(checks, 10000);
    EXPECT_TRUE(target.ledger.Balanced());
}

TEST(RestLookAhead, OnePassScanFindsWhatSearchesFind) {
    const std::pair<EPointRestText, std::u16string_view> texts[] = {
        {kRestX, u"X"},    {kRestN, u"N"},    {kRestY, u"Y"},    {kRestE, u"E"},  {kRestDm, u"|dm"},
        {kRestND, u"|nD"}, {kRestIh, u"|ih"}, {kRestOm, u"|Om"}, {kRestS, u"|s"},
    };
    // Few characters, so that every text occurs often, at every position and across block edges; and
    // characters beyond one byte whose low byte is one looked for, or that narrow to 0 or 255.
    const std::u16string alphabet = u"XNYE_|dmnDihOs \u0158\u017C\u0145\uFF7C\u00FF\u8000Ж";
    std::mt19937 random(11);
    for (int round = 0; round < 40000; ++round) {
        std::u16string rest;
        const std::size_t length = random() % (round % 4 == 0 ? 120 : 40);
        for (std::size_t i = 0; i < length; ++i)
            rest += alphabet[random() % alphabet.size()];
        const CPointRestScan scan(rest);
        for (const auto& [text, needle] : texts)
            ASSERT_EQ(scan.Has(text), rest.find(needle) != std::u16string::npos)
                << testhost::Utf8(rest) << " / " << testhost::Utf8(std::u16string(needle));
    }
}

} // namespace
