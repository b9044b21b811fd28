// The parsers' text search: eight characters at a time on some processors, so every length, start
// and place of the match around those blocks must give what the string library gives.
#include "parsers/TextSearch.h"
#include "parsers/WideText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(TextSearch, SameTextAgreesWithComparingViews) {
    // Every length up to past the sixteen bytes compared as two words, equal and with one character
    // changed at each place, in its low and in its high byte.
    for (std::size_t length = 0; length <= 12; ++length) {
        const std::u16string text = std::u16string(u"For M5 Adr 00001").substr(0, length);
        std::u16string same = text;
        ASSERT_TRUE(SameText(text, same)) << length;
        ASSERT_FALSE(SameText(text, text + u"x")) << length;
        for (std::size_t at = 0; at < length; ++at)
            for (const char16_t change : {char16_t{0x0001}, char16_t{0x0100}}) {
                std::u16string other = text;
                other[at] = static_cast<char16_t>(other[at] ^ change);
                ASSERT_FALSE(SameText(text, other)) << length << " " << at;
            }
    }
}

TEST(TextSearch, FindCharAgreesWithTheStringLibrary) {
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) { // at == length: no match
            std::u16string text(length, u'a');
            if (at < length)
                text[at] = u'|';
            if (at + 3 < length)
                text[at + 3] = u'|'; // a second one after the first
            for (std::size_t from = 0; from <= length + 1; ++from)
                ASSERT_EQ(text_search::FindChar(text.data(), from, text.size(), u'|'), text.find(u'|', from))
                    << "length " << length << ", match at " << at << ", from " << from;
        }
    }
}

TEST(TextSearch, FindTextAgreesWithTheStringLibrary) {
    const char16_t* const needles[] = {u"|ih", u"HD", u"X", u"N_", u"INPUT VALUE", u"||", u""};
    const std::u16string texts[] = {
        u"",
        u"|",
        u"HD",
        u"xxxxxxxxxxxxxxxH",
        u"xxxxxxxxxxxxxxxHD",
        u"|i|ih|ih",
        u"SD 1.000 m|HD 2.000 m|ih 1.5 m|",
        u"N N N N N N N N_",
        u"a|b|c|d|e|f|g|h|i|j|k|l||",
        u"FREE STATIONING INPUT VALU INPUT VALUE",
    };
    for (const std::u16string& text : texts)
        for (const char16_t* needle : needles) {
            EXPECT_EQ(text_search::FindText(text, needle), text.find(needle));
            EXPECT_EQ(Contains(text, needle), text.find(needle) != std::u16string::npos);
        }
}

TEST(TextSearch, BackwardSearchesAgreeWithTheStringLibrary) {
    const char16_t* const needles[] = {u"|", u"|ih", u"HD", u"N_", u""};
    std::mt19937 random(11);
    const std::u16string alphabet = u"|ihHDN_ x";
    for (int round = 0; round < 4000; ++round) {
        std::u16string text;
        const std::size_t length = random() % 41;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        for (const char16_t* needle : needles)
            ASSERT_EQ(text_search::FindLastText(text, needle), text.rfind(needle)) << "round " << round;
        const std::size_t from = random() % (length + 1);
        const std::size_t found = text_search::FindLastChar(text.data(), from, length, u'|');
        const std::size_t expected = text.rfind(u'|');
        ASSERT_EQ(found, expected != std::u16string::npos && expected >= from ? expected : text_search::npos);
    }
}

TEST(TextSearch, TrimmingAndLetterPresenceAgreeWithPlainLoops) {
    // Runs of spaces around blocks of eight, with other white space among them.
    std::mt19937 random(12);
    const std::u16string alphabet = u"     \tXZ1\u3000";
    static constexpr char16_t kLetters[5] = {u'Z', u'X', u'N', u'Y', u'E'};
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        const std::size_t length = random() % 40;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        std::size_t first = 0;
        std::size_t last = text.size();
        while (last > first && IsWideSpace(text[last - 1]))
            --last;
        while (first < last && IsWideSpace(text[first]))
            ++first;
        std::u16string trimmed = text;
        TrimWide(trimmed);
        ASSERT_EQ(trimmed, text.substr(first, last - first));
        bool has[5];
        text_search::FindEach(text.data(), text.size(), kLetters, has);
        for (std::size_t k = 0; k < 5; ++k)
            ASSERT_EQ(has[k], text.find(kLetters[k]) != std::u16string::npos);
    }
}

TEST(TextSearch, LetterPresenceAgreesWithPlainSearchesAroundTheRange) {
    // The needles' neighbours, characters that lie in their range without being one of them, and
    // characters far above, whose difference from the lowest needle would be negative with a sign.
    std::mt19937 random(13);
    const std::u16string alphabet = u"DEFNSWXYZ[ 1|e\u0400\uFFFF\u8045";
    static constexpr char16_t kLetters[5] = {u'Z', u'X', u'N', u'Y', u'E'};
    static constexpr char16_t kOne[1] = {u'|'};
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        const std::size_t length = random() % 40;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        bool has[5];
        text_search::FindEach(text.data(), text.size(), kLetters, has);
        for (std::size_t k = 0; k < 5; ++k)
            ASSERT_EQ(has[k], text.find(kLetters[k]) != std::u16string::npos) << k;
        bool hasBar[1];
        text_search::FindEach(text.data(), text.size(), kOne, hasBar);
        ASSERT_EQ(hasBar[0], text.find(u'|') != std::u16string::npos);
    }
}

} // namespace
