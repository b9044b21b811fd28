// A host that keeps the module loaded for thousands of imports: every format, files that fail to
// open, the settings page opened and closed between imports. Each import must give the calls of the
// first one, every host reference must come back, and memory and descriptors must stop growing.
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h first
#include <io.h>
#include <malloc.h>
#include <psapi.h>
#else
#include <dirent.h>
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ELTA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ELTA_ASAN 1
#endif
#endif
#if defined(ELTA_ASAN) || defined(__SANITIZE_THREAD__)
#define ELTA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ELTA_SANITIZED 1
#endif
#endif
#ifdef ELTA_SANITIZED
// The sanitizers' allocators answer this; gcc ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#ifdef ELTA_ASAN
// Freed memory waits in a quarantine of 256 MiB before it is reused, which the soak would measure as
// growth; a smaller one (for this whole program) still catches a use shortly after a release.
// ASAN_OPTIONS can override it.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
#endif

using testhost::CFileList;
using testhost::CPluginHolder;
using testhost::CTestTarget;
using testhost::CTestView;

namespace {

#ifdef _WIN32
constexpr int kImports = 1000; // Wine starts slowly and runs slowly
#else
constexpr int kImports = 10000;
#endif
constexpr int kCheckpoint = kImports / 10;
#ifdef ELTA_SANITIZED
// The sanitizers' own bookkeeping (shadow memory, quarantine) adds to the resident set as addresses
// are reused; the live heap stays exact.
constexpr long long kPeakSlackKiB = 4096;
#else
constexpr long long kPeakSlackKiB = 256;
#endif

struct Usage {
    long long peakKiB = 0; // the process's peak resident set (working set on Windows)
    long long residentKiB = 0;
    long long descriptors = 0; // open file descriptors (handles on Windows)
    long long handles = 0;     // Windows: the process's handles
    long long heapKiB = -1;    // live heap, where the allocator tells it
};

// Starts the peak afresh, so that it is the soak's and not that of tests before it in the process.
void ResetPeak() {
#ifndef _WIN32
    std::ofstream("/proc/self/clear_refs") << "5";
#endif
}

Usage Measure() {
    Usage usage;
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
        usage.peakKiB = static_cast<long long>(counters.PeakWorkingSetSize / 1024);
        usage.residentKiB = static_cast<long long>(counters.WorkingSetSize / 1024);
    }
    // The C runtime's descriptors, which its file streams hold (Wine counts no handles).
    for (int fd = 0; fd < 2048; ++fd)
        usage.descriptors += ::_get_osfhandle(fd) != -1 ? 1 : 0;
    DWORD handles = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &handles))
        usage.handles = handles;
    // The C runtime's heap, which the program and the DLL share.
    _HEAPINFO block{};
    long long used = 0;
    int status = _HEAPOK;
    while ((status = ::_heapwalk(&block)) == _HEAPOK)
        used += block._useflag == _USEDENTRY ? static_cast<long long>(block._size) : 0;
    if (status == _HEAPEND)
        usage.heapKiB = used / 1024;
#else
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            usage.peakKiB = std::stoll(line.substr(6));
        else if (line.rfind("VmRSS:", 0) == 0)
            usage.residentKiB = std::stoll(line.substr(6));
    }
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            usage.descriptors += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(fds);
    }
#endif
#if defined(ELTA_SANITIZED)
    usage.heapKiB = static_cast<long long>(__sanitizer_get_current_allocated_bytes() / 1024);
#elif defined(__GLIBC__)
    usage.heapKiB = static_cast<long long>(::mallinfo2().uordblks / 1024);
#endif
    return usage;
}

std::string ReadExample(const std::string& format) {
    std::ifstream in(std::string(ELTA_SOURCE_DIR) + "/examples/survey." + format + ".dat", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One import, checked against the first import of the same kind.
class CSoak {
public:
    CSoak() {
        const char* formats[] = {"r4", "r5", "rec500", "m5"};
        for (int type = 0; type < 4; ++type) {
            files_[type] =
                testhost::WriteTempFile(std::string("soak.") + formats[type], ReadExample(formats[type]));
            objects_[type] = std::make_unique<CPluginHolder>();
            objects_[type]->Configure({{u"DeviceType", type}});
        }
        missing_ = ::testing::TempDir() + "no-such-dir/soak.dat";
    }

    // Import i: four of five through the long-lived object of a format, every fifth through a fresh
    // object with a file that does not open before a good one.
    void Import(int i) {
        const int type = i % 5 < 4 ? i % 5 : (i / 5) % 4;
        const bool fresh = i % 5 == 4;
        std::unique_ptr<CPluginHolder> freshObject;
        CPluginHolder* plugin = objects_[type].get();
        std::vector<std::u16string> names = {testhost::Utf16(files_[type])};
        if (fresh) {
            freshObject = std::make_unique<CPluginHolder>();
            freshObject->Configure({{u"DeviceType", type}});
            plugin = freshObject.get();
            names.insert(names.begin(), testhost::Utf16(missing_));
        }
        CFileList list(std::move(names));
        CTestTarget target;
        (*plugin)->ImportFiles(&list, &target);
        ASSERT_TRUE(target.ledger.Balanced()) << "import " << i;
        auto& expected = expected_[fresh ? type + 4 : type];
        if (expected.empty())
            expected = target.log.Entries();
        else
            ASSERT_EQ(target.log.Entries(), expected) << "import " << i;

        // The page opened and accepted: Apply takes the rows that show the stored values.
        CTestView view;
        view.keepItems = true;
        Plugin::IPropertyListViewController* page = (*plugin)->GetPropertyListViewController();
        page->Initialize(&view);
        page->OnValueChanged(0);
        ASSERT_TRUE(page->Validate()) << "import " << i;
        page->Apply();
        ASSERT_TRUE(view.ledger.Balanced()) << "import " << i;
    }

    bool SawOpenError() const {
        for (const auto& entry : expected_[4])
            if (entry == "ReportMessage(Ошибка при открытии файла)")
                return true;
        return false;
    }

private:
    std::string files_[4];
    std::string missing_;
    std::unique_ptr<CPluginHolder> objects_[4];
    std::vector<std::string> expected_[8];
};

std::string Describe(int imports, const Usage& usage) {
    std::string text = std::to_string(imports) + " imports: peak RSS " + std::to_string(usage.peakKiB) +
                       " KiB, RSS " + std::to_string(usage.residentKiB) + " KiB, " +
                       std::to_string(usage.descriptors) + " descriptors";
#ifdef _WIN32
    text += ", " + std::to_string(usage.handles) + " handles";
#endif
    if (usage.heapKiB >= 0)
        text += ", live heap " + std::to_string(usage.heapKiB) + " KiB";
    return text;
}

TEST(Soak, ThousandsOfImportsInOneProcessDoNotGrow) {
    ResetPeak();
    CSoak soak;
    for (int i = 0; i < kCheckpoint; ++i) {
        soak.Import(i);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    const Usage early = Measure();
    for (int i = kCheckpoint; i < kImports; ++i) {
        soak.Import(i);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    const Usage late = Measure();
    EXPECT_TRUE(soak.SawOpenError());

    const std::string figures = Describe(kCheckpoint, early) + "; " + Describe(kImports, late);
    std::printf("%s\n", figures.c_str());
    ::testing::Test::RecordProperty("usage", figures);
    EXPECT_EQ(late.descriptors, early.descriptors) << figures;
    EXPECT_EQ(late.handles, early.handles) << figures;
    // Nine times as many imports again: one leaked block per import shows in the live heap (a block
    // costs 16 bytes at least); the peak allows for the allocator's page-level noise.
    EXPECT_LE(late.peakKiB - early.peakKiB, kPeakSlackKiB) << figures;
    if (early.heapKiB >= 0) {
        EXPECT_LE(late.heapKiB - early.heapKiB, 4) << figures;
    }
}

} // namespace
