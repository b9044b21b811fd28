// Imports from eight threads at once, half of them through one shared plug-in object, while the
// shared object also answers reference counting, identity, SaveSettings and its settings page: each
// thread's host sees exactly the calls that a single-threaded import gives it.
#include "platform/HostString.h"
#include "support/TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testhost::CFileList;
using testhost::CPluginHolder;
using testhost::CSettingsStore;
using testhost::CTestTarget;
using testhost::CTestView;

namespace {

using Settings = std::map<std::u16string, int>;

constexpr int kThreads = 8;
constexpr int kShared = 4; // threads 0 to 3 share one object; 4 to 7 have one each, types 0 to 3
constexpr int kRounds = 4;
constexpr int kRepeats = 30; // copies of an example in a file: long enough for the imports to overlap

const std::string kOpenError = "ReportMessage(Ошибка при открытии файла)";

std::string ReadExample(const std::string& format) {
    std::ifstream in(std::string(ELTA_SOURCE_DIR) + "/examples/survey." + format + ".dat", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// One file of each format and a name that does not open.
std::vector<std::string> MakeFiles() {
    std::vector<std::string> files;
    for (const char* format : {"r4", "r5", "rec500", "m5"}) {
        const std::string example = ReadExample(format);
        EXPECT_FALSE(example.empty()) << format;
        std::string bytes;
        for (int i = 0; i < kRepeats; ++i)
            bytes += example;
        files.push_back(testhost::WriteTempFile(std::string("threads.") + format, bytes));
    }
    files.push_back(::testing::TempDir() + "no-such-dir/threads.dat");
    return files;
}

std::vector<std::string> Import(Plugin::IGroundBasedMIP* plugin, const std::vector<std::string>& paths,
                                std::string& problem) {
    std::vector<std::u16string> names;
    for (const auto& path : paths)
        names.push_back(testhost::Utf16(path));
    CFileList list(std::move(names));
    CTestTarget target;
    plugin->ImportFiles(&list, &target);
    if (const auto balanced = target.ledger.Balanced(); !balanced)
        problem = balanced.message();
    return target.log.Entries();
}

std::string FirstDifference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
    std::size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i])
        ++i;
    const auto at = [](const std::vector<std::string>& log, std::size_t k) {
        return k < log.size() ? log[k] : std::string("(end)");
    };
    return "call " + std::to_string(i) + " is " + at(got, i) + ", single-threaded " + at(expected, i);
}

bool HasRecords(const std::vector<std::string>& log) {
    for (const auto& entry : log)
        if (entry.rfind("BeginPoint(", 0) == 0 || entry.rfind("BeginObservation(", 0) == 0 ||
            entry.rfind("BeginCoordinatePoint(", 0) == 0)
            return true;
    return false;
}

std::u16string Take(Plugin::HostString text) {
    std::u16string value = text ? text : u"";
    platform::SysFreeString(text);
    return value;
}

struct Worker {
    Plugin::IGroundBasedMIP* plugin = nullptr;
    bool shared = false;
    std::vector<std::string> files;    // this thread's order
    std::vector<std::string> expected; // the calls of a single-threaded import
    Settings stored;                   // what SaveSettings writes
    std::vector<std::string> problems;
};

// Between two imports: what else a host does with the object while other threads import through it.
void Interlude(Worker& worker, bool showPage) {
    Plugin::IGroundBasedMIP* plugin = worker.plugin;
    for (int i = 0; i < 200; ++i) {
        plugin->AddRef();
        if (plugin->Release())
            worker.problems.push_back("Release destroyed a held object");
    }
    Plugin::IRefCounted* again = plugin->QueryInterface(2);
    if (again != plugin)
        worker.problems.push_back("QueryInterface(2) gave another pointer");
    if (again != nullptr && again->Release())
        worker.problems.push_back("Release after QueryInterface destroyed the object");
    if (Take(plugin->GetName()) != u"Elta R4, R5, Rec500, M5" || Take(plugin->GetFormatName()).empty() ||
        Take(plugin->GetFileFilter()) != u"*.dat;*.txt" || plugin->GetPluginType() != 2 ||
        plugin->GetId().Data1 != 0xCEAC78ABu)
        worker.problems.push_back("identity changed");
    CSettingsStore store;
    plugin->SaveSettings(&store);
    if (store.values != worker.stored)
        worker.problems.push_back("SaveSettings wrote other values");
    if (showPage) {
        // Shown and left without Apply on the shared object; accepted on an object of one thread.
        CTestView view;
        view.keepItems = true;
        Plugin::IPropertyListViewController* page = plugin->GetPropertyListViewController();
        page->Initialize(&view);
        for (int row = 0; row <= 5; ++row)
            page->OnValueChanged(row);
        if (!page->Validate())
            worker.problems.push_back("Validate refused the stored settings");
        if (!worker.shared)
            page->Apply();
        if (const auto balanced = view.ledger.Balanced(); !balanced)
            worker.problems.push_back(balanced.message());
    }
}

void RunWorker(Worker& worker, int index, const std::atomic<bool>& go) {
    while (!go.load())
        std::this_thread::yield();
    try {
        for (int round = 0; round < kRounds; ++round) {
            std::string problem;
            const auto log = Import(worker.plugin, worker.files, problem);
            if (!problem.empty())
                worker.problems.push_back("round " + std::to_string(round) + ": " + problem);
            if (log != worker.expected)
                worker.problems.push_back("round " + std::to_string(round) + ": " +
                                          FirstDifference(log, worker.expected));
            Interlude(worker, index == 0 || !worker.shared);
        }
    } catch (const std::exception& error) {
        worker.problems.push_back(std::string("exception: ") + error.what());
    }
}

TEST(Threads, EightImportsAtOnceMatchTheSingleThreadedImport) {
    const std::vector<std::string> files = MakeFiles();
    const Settings sharedSettings = {{u"DeviceType", 3}, {u"PointStart", 1}, {u"PointLen", 6},
                                     {u"CodeStart", 10}, {u"CodeLen", 8},    {u"CheckSTNDEF_M5", 0}};
    CPluginHolder shared;
    shared.Configure(sharedSettings);
    std::vector<std::unique_ptr<CPluginHolder>> own;

    std::vector<Worker> workers(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        Worker& worker = workers[static_cast<std::size_t>(i)];
        worker.shared = i < kShared;
        if (worker.shared) {
            worker.plugin = shared.get();
            worker.stored = sharedSettings;
        } else {
            const int deviceType = i - kShared;
            worker.stored = {{u"DeviceType", deviceType}, {u"PointStart", 1}, {u"PointLen", 5},
                             {u"CodeStart", 10},          {u"CodeLen", 5},    {u"CheckSTNDEF_M5", 0}};
            own.push_back(std::make_unique<CPluginHolder>());
            own.back()->Configure(worker.stored);
            worker.plugin = own.back()->get();
        }
        // Every thread imports every file, each from its own starting point, so that different files
        // and formats are parsed at the same time.
        for (std::size_t k = 0; k < files.size(); ++k)
            worker.files.push_back(files[(k + static_cast<std::size_t>(i)) % files.size()]);
        std::string problem;
        worker.expected = Import(worker.plugin, worker.files, problem);
        ASSERT_TRUE(problem.empty()) << problem;
        ASSERT_TRUE(HasRecords(worker.expected)) << "thread " << i;
        ASSERT_NE(std::find(worker.expected.begin(), worker.expected.end(), kOpenError),
                  worker.expected.end());
    }

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(RunWorker, std::ref(workers[static_cast<std::size_t>(i)]), i, std::cref(go));
    go = true;
    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < kThreads; ++i)
        for (const auto& problem : workers[static_cast<std::size_t>(i)].problems)
            ADD_FAILURE() << "thread " << i << (i < kShared ? " (shared object): " : ": ") << problem;
    // The threads changed nothing that a later import sees.
    std::string problem;
    EXPECT_EQ(Import(shared.get(), workers[0].files, problem), workers[0].expected);
    EXPECT_TRUE(problem.empty()) << problem;
}

} // namespace
