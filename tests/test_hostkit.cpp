// The host kit that every host here builds on: a fault its ledger misses, or a host string the
// module cannot free, would go unseen by every other test.
#include "hostkit/FileList.h"
#include "hostkit/Ledger.h"
#include "hostkit/Text.h"
#include "platform/HostString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(HostKitLedger, FindsEveryMisuseOfAReference) {
    enum Step { AddRef, Release, Use };
    struct Case {
        std::vector<Step> steps; // after Register, which hands over one reference
        const char* problems;
    };
    const Case cases[] = {
        {{AddRef, Use, Release, Release}, ""},
        {{Release, Release}, "extra Release of parser; parser holds -1 reference(s); "},
        {{Release, Use}, "Parse on released parser; "},
        {{Release, AddRef, Release}, "AddRef after release of parser; "},
        {{AddRef, Release}, "parser holds 1 reference(s); "},
    };
    for (const Case& c : cases) {
        hostkit::CLedger ledger;
        std::vector<std::string> seen;
        ledger.onFault = [&seen](const std::string& what) { seen.push_back(what); };
        const int slot = ledger.Register("parser");
        for (Step step : c.steps) {
            if (step == AddRef)
                ledger.AddRef(slot);
            else if (step == Release)
                ledger.Release(slot);
            else
                ledger.Use(slot, "Parse");
        }
        EXPECT_EQ(ledger.Problems(), c.problems);
        // Each fault reaches the handler when it happens, as the fuzz host aborts on it.
        EXPECT_EQ(seen, ledger.Faults());
    }
}

TEST(HostKitFileList, ReportsAReadPastItsEnd) {
    hostkit::CLedger ledger;
    hostkit::CFileList list({u"a.dat", u"b.dat"}, &ledger);
    std::vector<std::u16string> names;
    for (list.Reset(); list.HasCurrent(); list.MoveNext())
        names.emplace_back(list.GetCurrent());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a.dat", u"b.dat"}));
    list.MoveNext(); // stays at the end
    EXPECT_FALSE(list.HasCurrent());
    EXPECT_EQ(std::u16string(list.GetCurrent()), u"");
    EXPECT_EQ(ledger.Faults(), std::vector<std::string>{"GetCurrent past the end of the file list"});
    list.Reset();
    EXPECT_EQ(std::u16string(list.GetCurrent()), u"a.dat");
}

TEST(HostKitText, HostStringsCrossTheBoundaryBothWays) {
    // The byte count before the text counts an embedded NUL; the module frees what the host made.
    const std::u16string text(u"Аб\0c", 4);
    Plugin::HostString made = hostkit::AllocHostString(text);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(made) - 4, 4);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(made[4], u'\0');
    EXPECT_EQ(platform::SysStringLen(made), 4u);
    EXPECT_EQ(std::u16string(made, 4), text);
    platform::SysFreeString(made);

    // And the host frees what the module made.
    EXPECT_EQ(hostkit::TakeHostString(platform::SysAllocString(u"Ошибка")), "Ошибка");
    EXPECT_EQ(hostkit::TakeHostString(nullptr), "");
    hostkit::FreeHostString(hostkit::AllocHostString(u""));
}

TEST(HostKitText, FileNamesKeepBytesThatAreNotUtf8) {
    // Valid UTF-8 as characters, a stray byte as U+DC00 + byte; plain text gets U+FFFD for it.
    EXPECT_EQ(hostkit::FileNameToUtf16("caf\xC3\xA9-\xE9.dat"), u"caf\u00E9-\xDCE9.dat");
    EXPECT_EQ(hostkit::Utf8ToUtf16("caf\xC3\xA9-\xE9.dat"), u"caf\u00E9-\uFFFD.dat");
    EXPECT_EQ(hostkit::Utf16ToUtf8(u"\U0001F600 \xD800"), "\xF0\x9F\x98\x80 \xEF\xBF\xBD");
}

TEST(HostKitText, TheWidthCountsTheBytesThatStartACharacter) {
    // Eight and four bytes at a time, the rest one by one: every length around those blocks, every kind
    // of byte.
    std::mt19937 random(12);
    const unsigned char bytes[] = {'a', ' ', 0x7F, 0x80, 0xBF, 0xC0, 0xD0, 0xE2, 0xF0, 0xFF};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = random() % 40;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>(bytes[random() % sizeof bytes]);
        std::size_t starts = 0;
        for (const char c : text)
            starts += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
        ASSERT_EQ(hostkit::DisplayWidth(text), starts) << "round " << round;
    }
    EXPECT_EQ(hostkit::DisplayWidth("123\xC2\xB0"
                                    "45'30.0\""),
              12u);
}

TEST(HostKitText, AModuleTextReplacesWhatTheBufferHeld) {
    // The module's texts: ASCII is copied as it is read, the rest from its first other character on.
    const char16_t* const texts[] = {u"",
                                     u"S1",
                                     u"P-17 Ограда",
                                     u"\u0416",
                                     u"ab\U0001F600",
                                     u"ab\xD800"
                                     u"c",
                                     u"a\xDC00"};
    std::string buffer = "what the previous record left";
    for (const char16_t* text : texts) {
        hostkit::AssignUtf8(buffer, text);
        EXPECT_EQ(buffer, hostkit::Utf16ToUtf8(text));
    }
    hostkit::AssignUtf8(buffer, static_cast<const Plugin::WChar*>(nullptr));
    EXPECT_EQ(buffer, "");
}

} // namespace
