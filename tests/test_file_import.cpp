// The file import driver through ImportFiles: files, lines, progress and parser lifetime.
#include "platform/CodePage.h"
#include "platform/TextFile.h"
#include "plugin/LineList.h"
#include "plugin/TextLines.h"
#include "support/TestHost.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using testhost::CPluginHolder;
using testhost::CTestTarget;
using testhost::ImportFiles;
using testhost::WriteTempFile;
using Log = std::vector<std::string>;

namespace {

const std::string kOpenError = "ReportMessage(Ошибка при открытии файла)";

// Driver and parser-lifetime calls, without what the lines themselves produce.
Log DriverCalls(const CTestTarget& target) {
    return target.log.Filter([](const std::string& entry) {
        return entry.rfind("SetCurrent", 0) == 0 || entry.rfind("ReportProgress", 0) == 0 ||
               entry.rfind("GetValueParserFactory", 0) == 0 || entry.rfind("ReportMessage(Ошибка", 0) == 0;
    });
}

std::unique_ptr<CTestTarget> Import(const std::vector<std::string>& paths, int deviceType = 1) {
    CPluginHolder plugin;
    plugin.Configure({{u"DeviceType", deviceType}});
    auto target = std::make_unique<CTestTarget>();
    ImportFiles(plugin, *target, paths);
    EXPECT_TRUE(target->ledger.Balanced());
    return target;
}

TEST(FileImport, EmptyFileReportsFinalProgressOnly) {
    const std::string path = WriteTempFile("empty.dat", "");
    const auto target = Import({path});
    EXPECT_EQ(target->log.Entries(),
              (Log{"SetCurrentFile(" + path + ")", "GetValueParserFactory()", "GetLengthParser(0)",
                   "GetAngleParser(1)", "GetPressureParser(0)", "GetTemperatureParser(0)",
                   "ReportProgress(100)", "Release(factory)", "Release(pressure0)", "Release(temperature0)",
                   "Release(length0)", "Release(angle1)"}));
}

TEST(FileImport, UnopenableFilesAreReportedAndTheOthersImported) {
    const std::string good = WriteTempFile("good.dat", "For R5|X 1 m\n");
    const std::string missing = testing::TempDir() + "no-such-file.dat";
    const std::string directory = testing::TempDir();
    const auto target = Import({missing, good, directory});
    EXPECT_EQ(DriverCalls(*target),
              (Log{"SetCurrentFile(" + missing + ")", kOpenError, "SetCurrentFile(" + good + ")",
                   "GetValueParserFactory()", "SetCurrentLine(0)", "ReportProgress(100)",
                   "ReportProgress(100)", "SetCurrentFile(" + directory + ")", kOpenError}));
    EXPECT_EQ(target->Records(), (Log{kOpenError.substr(0), "SetX(1)", kOpenError}));
}

struct LineCase {
    const char* name;
    std::string bytes;
    // What the parser sees of each line: a field without a space is reported with its text.
    Log messages;
    std::vector<float> progress;
};

TEST(FileImport, ReadsLinesInTextMode) {
    const auto report = [](const std::string& text) { return text + " : нет пробела"; };
    const LineCase cases[] = {
        {"CR LF and no final LF", "For R5|A\r\nFor R5|B", {report("A"), report("B")}, {50, 100, 100}},
        {"empty line in the middle",
         "For R5|A\n\nFor R5|B\n",
         {report("A"), report("B")},
         {100.0f / 3, 200.0f / 3, 100, 100}},
        {"lone CR stays", "For R5|A\rB|\n", {report("A\rB")}, {100, 100}},
        {"CR CR LF keeps one CR", "For R5|A\r\r\nFor R5|B\n", {report("A"), report("B")}, {50, 100, 100}},
        {"NUL cuts the line",
         std::string("For R5|AB\0CD\nFor R5|E\n", 22),
         {report("AB"), report("E")},
         {50, 100, 100}},
        {"0x1A ends the file",
         "For R5|A\nFor R5|B\x1A\nFor R5|C\n",
         {report("A"), report("B")},
         {50, 100, 100}},
        {"only CR: a line of white space",
         "\r",
         {"Строка  содержит данные в неизвестном формате"},
         {100, 100}},
        {"only LF", "\n", {}, {100, 100}},
        {"NUL in a later line only",
         std::string("For R5|A\nFor R5|B\0\r\n", 20),
         {report("A"), report("B")},
         {50, 100, 100}},
        {"Windows-1251", "For R5|\xC0\xE1\xE2\n", {report("Абв")}, {100, 100}},
        {"Windows-1251 past the first blocks",
         "For R5|" + std::string(40, 'x') + "\xC0\xE1\xE2\r\n",
         {report(std::string(40, 'x') + "Абв")},
         {100, 100}},
    };
    for (const auto& c : cases) {
        const auto target = Import({WriteTempFile("lines.dat", c.bytes)});
        EXPECT_EQ(target->Messages(), c.messages) << c.name;
        EXPECT_EQ(target->progress, c.progress) << c.name;
    }
}

TEST(FileImport, CountsProgressInSinglePrecision) {
    const auto target = Import({WriteTempFile("three.dat", "For R5\nFor R5\nFor R5\n")});
    ASSERT_EQ(target->progress.size(), 4u);
    EXPECT_EQ(target->progress[0], static_cast<float>(100) / static_cast<float>(3));
    EXPECT_EQ(target->progress[1], static_cast<float>(200) / static_cast<float>(3));
    EXPECT_EQ(target->progress[2], 100.0f);
    EXPECT_EQ(target->progress[3], 100.0f);
}

TEST(FileImport, EveryFileGetsAFreshParser) {
    // A unit chosen in one file does not carry over into the next.
    const std::string first = WriteTempFile("feet.dat", "For R5|SD 10 ft\n");
    const std::string second = WriteTempFile("metres.dat", "For R5|SD 10 xx\n");
    const auto target = Import({first, second});
    const Log parses =
        target->log.Filter([](const std::string& e) { return e.find(".Parse(") != std::string::npos; });
    EXPECT_EQ(parses, (Log{"length1.Parse(10)", "length0.Parse(10)"}));
    EXPECT_EQ(DriverCalls(*target).size(), 10u);
}

TEST(FileImport, UnknownDeviceTypeCountsLinesWithoutAParser) {
    for (int deviceType : {4, -1, INT_MAX}) {
        const std::string path = WriteTempFile("any.dat", "For R5|X 1 m\nFor R5|Y 2 m\n");
        const auto target = Import({path}, deviceType);
        EXPECT_EQ(target->log.Entries(),
                  (Log{"SetCurrentFile(" + path + ")", "SetCurrentLine(0)", "ReportProgress(50)",
                       "SetCurrentLine(1)", "ReportProgress(100)", "ReportProgress(100)"}))
            << deviceType;
    }
}

#ifndef _WIN32
TEST(FileImport, UnreadableFileIsReported) {
    struct Case {
        const char* name;
        std::string path;
        int openErrno; // what open(2) says of the path, so that the case is the one it claims to be
    };
    const std::string plain = WriteTempFile("plain.dat", "For R5|X 1 m\n");
    const std::string loop = testing::TempDir() + "loop.dat";
    ::unlink(loop.c_str());
    ASSERT_EQ(::symlink("loop.dat", loop.c_str()), 0);
    // Neither of these opens for root either, unlike a file without read permission.
    std::vector<Case> cases = {
        {"a regular file as a folder of the path", plain + "/inner.dat", ENOTDIR},
        {"a symbolic link to itself", loop, ELOOP},
    };
    if (::geteuid() != 0) {
        const std::string locked = WriteTempFile("locked.dat", "For R5|X 1 m\n");
        ::chmod(locked.c_str(), 0);
        cases.push_back({"no read permission", locked, EACCES});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        const int fd = ::open(c.path.c_str(), O_RDONLY);
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(error, c.openErrno);
        const auto target = Import({c.path});
        EXPECT_EQ(target->Records(), (Log{kOpenError}));
    }
}
#endif

} // namespace

TEST(LineList, KeepsEveryLineWhetherOrNotItsSizeWasKnown) {
    // A pipe has no size, and a file may grow after its size was read: the list grows as it goes.
    const std::vector<std::u16string> lines = {u"For R5|Adr 0001", u"", u"ab", std::u16string(5000, u'x'),
                                               u"c"};
    for (const std::uint64_t reserved : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{1} << 20}) {
        CLineList<char16_t> list;
        list.Reserve(reserved);
        for (const std::u16string& line : lines)
            list.Add(line);
        ASSERT_EQ(list.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(std::u16string(list[i]), lines[i]) << "line " << i << ", reserved " << reserved;
    }
}

#ifndef _WIN32
namespace {

// A file's lines as text mode reads them, one byte at a time: the content ends at the first 0x1A,
// a line at LF, one CR before the LF goes with it, a line is cut at its first NUL, and each byte
// is widened on its own.
std::vector<std::u16string> LiteralLines(const std::string& bytes) {
    const std::string content = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::u16string> lines;
    std::u16string one;
    std::size_t begin = 0;
    while (begin < content.size()) {
        std::size_t end = content.find('\n', begin);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = content.size();
        std::string line = content.substr(begin, end - begin);
        if (ended && !line.empty() && line.back() == '\r')
            line.pop_back();
        line = line.substr(0, line.find('\0'));
        std::u16string wide;
        for (const char b : line) {
            platform::AnsiToWide(&b, 1, one);
            wide += one;
        }
        lines.push_back(wide);
        begin = end + 1;
    }
    return lines;
}

std::vector<std::u16string> ReadLines(const std::string& bytes) {
    platform::CTextFile file;
    EXPECT_TRUE(file.Open(testhost::Utf16(WriteTempFile("split.dat", bytes))));
    platform::CTextBytes text;
    file.ReadAll(text);
    CTextLines lines(text);
    std::vector<std::u16string> read;
    for (std::size_t i = 0; i < lines.size(); ++i)
        read.emplace_back(lines.Next());
    return read;
}

} // namespace

// The file read whole, counted and cut by blocks gives the lines of the byte-by-byte reading,
// wherever the line ends, CRs, NULs, 0x1A and upper-half bytes fall against the blocks.
TEST(TextLines, SplitAsByteByByte) {
    std::mt19937 random(20);
    const char alphabet[] = {'a', ' ', '|', '\r', '\n', '\0', '\x1A', '\xC0', '\xFF', '\x98'};
    for (int round = 0; round < 400; ++round) {
        // Mostly plain text with few special bytes, so that long lines and long runs of blocks
        // occur; NUL and 0x1A only in some files, since either changes how the whole file is read.
        const std::size_t length = random() % (round % 10 == 0 ? 3000 : 200);
        const std::size_t specials = round % 4 == 0 ? 10 : round % 4 == 1 ? 5 : 7;
        std::string bytes;
        for (std::size_t k = 0; k < length; ++k)
            bytes += random() % 8 != 0 ? alphabet[random() % 3] : alphabet[random() % specials];
        ASSERT_EQ(ReadLines(bytes), LiteralLines(bytes)) << "round " << round;
    }
}

TEST(TextLines, CountsManyLinesAndLongRuns) {
    // All LF: every counter lane fills as fast as it can; a long run without LF after it.
    for (const std::string& bytes :
         {std::string(100000, '\n'), std::string(5000, '\n') + std::string(70000, 'x'),
          std::string(70000, 'x') + "\r\n" + std::string(4100, '\n') + "\r"}) {
        const std::vector<std::u16string> expected = LiteralLines(bytes);
        EXPECT_EQ(CountLines(bytes.data(), bytes.size()), expected.size());
        EXPECT_EQ(ReadLines(bytes), expected);
    }
}

// A file that grows after its size was taken, and a pipe, which has no size: read to their end.
TEST(TextFile, ReadsPastTheSizeItWasOpenedWith) {
    const std::string start(1000, 'a');
    const std::string more = std::string(200000, 'b') + "\n" + std::string(100, 'c');
    const std::string path = WriteTempFile("growing.dat", start);
    platform::CTextFile file;
    ASSERT_TRUE(file.Open(testhost::Utf16(path)));
    EXPECT_EQ(file.SizeHint(), start.size());
    std::ofstream(path, std::ios::binary | std::ios::app) << more;
    platform::CTextBytes text;
    file.ReadAll(text);
    EXPECT_EQ(std::string(text.data(), text.size()), start + more);

    const std::string fifo = testing::TempDir() + "lines.fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string piped = std::string(150000, 'p') + "\nend\x1A" + "after";
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << piped; });
    platform::CTextFile pipe;
    const bool opened = pipe.Open(testhost::Utf16(fifo));
    platform::CTextBytes pipedText;
    if (opened)
        pipe.ReadAll(pipedText);
    pipe.Close();
    writer.join();
    ::unlink(fifo.c_str());
    ASSERT_TRUE(opened);
    EXPECT_EQ(pipe.SizeHint(), 0u);
    EXPECT_EQ(std::string(pipedText.data(), pipedText.size()), piped.substr(0, piped.find('\x1A')));
}
#endif
