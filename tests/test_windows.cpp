// What only the Windows build has: the thread's ANSI code page, files shared with other processes.
#ifdef _WIN32
#include "platform/CodePage.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Checks text conversion under two thread locales and file import while another handle is open on
// the same file. A global environment puts the thread on the Russian locale before the first test,
// and a scoped guard switches it for part of one test and then puts it back. The sharing tests
// write a file, hold it open through a second handle, import it and compare the target's records.
constexpr LCID kRussian = MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA), SORT_DEFAULT);
constexpr LCID kEnglish = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);

// The host runs on a Russian system: its thread's ANSI code page is 1251, whatever the machine's is.
class CRussianThread : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(::SetThreadLocale(kRussian)) << ::GetLastError(); }
};

// The initializer runs before main, so the environment is registered before the tests start. It
// applies to the whole test program, and googletest owns and deletes the object.
const auto* const russianThread = ::testing::AddGlobalTestEnvironment(new CRussianThread);

// Restores the thread's locale when a test changes it.
class CThreadLocale {
public:
    // The old locale is read in the initializer list, before the body replaces it.
    explicit CThreadLocale(LCID locale) : saved_(::GetThreadLocale()) { ::SetThreadLocale(locale); }
    ~CThreadLocale() { ::SetThreadLocale(saved_); }
    CThreadLocale(const CThreadLocale&) = delete;
    CThreadLocale& operator=(const CThreadLocale&) = delete;

private:
    LCID saved_;
};

TEST(ThreadCodePage, FollowsTheThreadNotTheSystem) {
    // In code page 1251 these bytes are U+0410 and U+044F; in 1252 they are U+00C0 and U+00FF, so
    // the result shows which page was used.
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
    // Lengths on both sides of 128 and one far above it. Each byte becomes one character, so a
    // lost or extra one at the boundary shows.
    for (const std::size_t length : {127u, 128u, 129u, 5000u}) {
        const std::string bytes(length, '\xC0');
        std::u16string out;
        platform::AnsiToWide(bytes.data(), bytes.size(), out);
        EXPECT_EQ(out, std::u16string(length, u'\u0410')) << length;
    }
}

// A file that another program holds open, as a recording program or an editor would.
class CHeldFile {
public:
    // The file must already exist. shareMode limits what later opens may ask for while this handle
    // lives.
    CHeldFile(const std::string& path, DWORD shareMode)
        : handle_(::CreateFileW(reinterpret_cast<const wchar_t*>(testhost::Utf16(path).c_str()),
                                GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~CHeldFile() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    CHeldFile(const CHeldFile&) = delete;
    CHeldFile& operator=(const CHeldFile&) = delete;
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

TEST(SharedAccess, AFileOpenForWritingElsewhereIsRead) {
    const std::string path = testhost::WriteTempFile("shared.r5", "For R5|PI1 K1 P1|X 1 m|Y 2 m\r\n");
    // This handle has write access, so a reader's open succeeds only if it also shares writing.
    CHeldFile writer(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.Held()) << ::GetLastError();
    testhost::CPluginHolder plugin;
    plugin.Configure({{u"DeviceType", 1}});
    testhost::CTestTarget target;
    testhost::ImportFiles(plugin, target, {path});
    EXPECT_EQ(target.Records(),
              (std::vector<std::string>{"BeginPoint(P1)", "SetPointCode(K1)", "SetX(1)", "SetY(2)"}));
}

TEST(SharedAccess, AFileHeldExclusivelyIsReported) {
    const std::string path = testhost::WriteTempFile("exclusive.r5", "For R5|PI1 K1 P1|X 1 m|Y 2 m\r\n");
    // Share mode 0 makes every other open fail until the handle closes.
    CHeldFile owner(path, 0);
    ASSERT_TRUE(owner.Held()) << ::GetLastError();
    testhost::CPluginHolder plugin;
    plugin.Configure({{u"DeviceType", 1}});
    testhost::CTestTarget target;
    testhost::ImportFiles(plugin, target, {path});
    EXPECT_EQ(target.Records(), (std::vector<std::string>{"ReportMessage(Ошибка при открытии файла)"}));
}

} // namespace
#endif
