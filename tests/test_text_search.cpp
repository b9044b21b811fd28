// The parsers' text search: eight characters at a time on some processors, so every length, start
// and place of the match around those blocks must give what the string library gives.
#include "parsers/ParserBase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextSearch, FindCharAgreesWithTheStringLibrary) {
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) { // at == length: no match
            std::u16string text(length, u'a');
            if (at < length)
                text[at] = u'|';
            if (at + 3 < length)
                text[at + 3] = u'|'; // a second one after the first
            for (std::size_t from = 0; from <= length + 1; ++from)
                ASSERT_EQ(FindChar(text, u'|', from), text.find(u'|', from))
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
            EXPECT_EQ(FindText(text, needle), text.find(needle));
            EXPECT_EQ(Contains(text, needle), text.find(needle) != std::u16string::npos);
        }
}

} // namespace
