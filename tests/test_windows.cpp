// What only the Windows build has: the thread's ANSI code page.
#ifdef _WIN32
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

constexpr LCID kRussian = MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), SORT_DEFAULT);
constexpr LCID kEnglish = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

// The host runs on a Russian system: its thread's ANSI code page is 1251, whatever the machine's is.
class CRussianThread : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(::SetThreadLocale(kRussian)) << ::GetLastError(); }
};

const auto* const russianThread = ::testing::AddGlobalTestEnvironment(new CRussianThread);

// Restores the thread's locale when a test changes it.
class CThreadLocale {
public:
    explicit CThreadLocale(LCID locale) : saved_(::GetThreadLocale()) { ::SetThreadLocale(locale); }
    ~CThreadLocale() { ::SetThreadLocale(saved_); }
    CThreadLocale(const CThreadLocale&) = delete;
    CThreadLocale& operator=(const CThreadLocale&) = delete;

private:
    LCID saved_;
};

TEST(ThreadCodePage, FollowsTheThreadNotTheSystem) {
    const char bytes[] = "\xC0\xFF";
    std::u16string out;
    platform::AnsiToWide(bytes, 2, out);
    EXPECT_EQ(out, u"\u0410\u044F");
    {
        CThreadLocale english(kEnglish); // code page 1252
        platform::AnsiToWide(bytes, 2, out);
        EXPECT_EQ(out, u"\u00C0\u00FF");
    }
    platform::AnsiToWide(bytes, 2, out);
    EXPECT_EQ(out, u"\u0410\u044F");
}

TEST(ThreadCodePage, LongLinesLeaveTheStackBuffer) {
    for (const std::size_t length : {127u, 128u, 129u, 5000u}) {
        const std::string bytes(length, '\xC0');
        std::u16string out;
        platform::AnsiToWide(bytes.data(), bytes.size(), out);
        EXPECT_EQ(out, std::u16string(length, u'\u0410')) << length;
    }
}

} // namespace
#endif
