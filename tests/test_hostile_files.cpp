// Damaged, huge, vanishing and unreadable files, and stored settings at the limits, for every
// instrument type: the import finishes or ends with the overflow error, and the host gets back every
// reference it handed out.
#include "support/TestHost.h"

#include "hostkit/ParserFactory.h"

#include "platform/HResult.h"

#include <climits>
#include <cstdio>
#include <deque>
#include <exception>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using testhost::CPluginHolder;
using testhost::CTestTarget;
using testhost::WriteTempFile;

namespace {

// Every case in these tests runs once per entry. SampleLines ties the numbers to formats: 0 gives
// R4 lines, 1 R5 lines, 2 REC500 lines and 3 M5 lines.
const int kDeviceTypes[] = {0, 1, 2, 3};
// Stored type numbers that match no entry above. SampleLines hands them R5 lines through its
// default branch.
const int kNoInstrument[] = {4, -1, INT_MIN, INT_MAX};
const std::u16string kOpenError = u"Ошибка при открытии файла";

// One line of each format, with a point identification and values, for the settings cases.
std::string SampleLines(int deviceType) {
    // The tests also cut pieces from these samples: EveryByteInFields takes the first line, and
    // the huge-file tests take the tag up to the first '|'. A changed first line therefore changes
    // those inputs too.
    switch (deviceType) {
    case 0:
        return "For R4|PI1 ABC1234|X 1.5 m|Y 2.5 m|Z 3.5 m|\nFor R4|PI1 ABC1235|SD 10 m|Hz 1.2030 DMS|\n";
    case 2:
        // REC500 has no bars, so the columns matter. The point texts of both lines are padded to
        // the same width, and their first value token starts at the same column.
        return "   0001 1001     12             Hz 123.4512 V1 87.1234 SD 123.456\n"
               "   0002 1002     INPUT          X 100.0 Y 200.0 Z 10.0\n";
    case 3:
        return "For M5|TI STAT.|\n"
               "For M5|PI1 STN1      CODE1             |X 100.000 m   |Y 200.000 m   |\n"
               "For M5|PI1 P1        C2                |Hz 12.3456 DMS|SD 50.000 m   |\n";
    default:
        return "For R5|PI1 ABC1234|X 1.5 m|Y 2.5 m|Z 3.5 m|\nFor R5|PI1 ABC1235|SD 10 m|Hz 1.2030 DMS|\n";
    }
}

// The lines the driver must find: the content ends at 0x1A, a line at LF, a last line without LF
// counts.
std::size_t CountLines(const std::string& bytes) {
    // Without a 0x1A, find returns npos and substr keeps the whole string. "a\nb" gives 1 + 1 = 2
    // lines, "a\n" gives 1, and an empty content gives 0.
    const std::string content = bytes.substr(0, bytes.find('\x1A'));
    std::size_t lines = 0;
    for (char c : content)
        lines += c == '\n' ? 1 : 0;
    // The empty test must come first, because back() on an empty string is undefined.
    return lines + (!content.empty() && content.back() != '\n' ? 1 : 0);
}

// rfind with position 0 matches only at the start of an entry. Callers pass the opening
// parenthesis with the name, so a longer call name with the same beginning is not counted.
std::size_t CountEntries(const CTestTarget& target, const std::string& prefix) {
    return target.log.Filter([&](const std::string& e) { return e.rfind(prefix, 0) == 0; }).size();
}

// A host for files too big to log: it counts the calls and keeps the reference ledger.
class CCountingTarget : public hostkit::CImportTargetBase {
public:
    // Calls that carry a number go to values. Those that open a point or observation, set a code
    // or set the vertical angle flag go to records. The tests compare the two separately.
    std::size_t files = 0, lines = 0, messages = 0, records = 0, values = 0, progress = 0;
    // No import reports a negative percentage as its last one in these tests, so -1 left here
    // shows that ReportProgress was not called.
    float lastProgress = -1;
    // Declared before the two deques, so it is destroyed after the factories and parsers that
    // refer to it.
    testhost::CLedger ledger;

    ::testing::AssertionResult Balanced() const { return ledger.Balanced(); }

    // Each call makes a new factory with its own ledger slot, so a reference kept too long or
    // released twice is charged to the very object it belongs to.
    Plugin::IValueParserFactory* GetValueParserFactory() override { return &factories_.emplace_back(*this); }
    void SetCurrentFile(const Plugin::WChar*) override { ++files; }
    void SetCurrentLine(std::uint32_t index) override {
        // The index must equal the number of lines seen so far, which makes the first one 0.
        // SetCurrentFile does not reset the count, so this check suits an import of a single file,
        // as ImportCounting does it.
        if (index != lines)
            Fault("SetCurrentLine out of order");
        ++lines;
    }
    void ReportMessage(const Plugin::WChar* text) override {
        // A null text is a fault but still counts as a message, so the totals stay comparable.
        if (text == nullptr)
            Fault("null message");
        ++messages;
    }
    void ReportProgress(float percent) override {
        ++progress;
        lastProgress = percent;
    }
    void BeginCoordinatePoint(const Plugin::WChar*) override { ++records; }
    void SetX(double) override { ++values; }
    void SetY(double) override { ++values; }
    void SetZ(double) override { ++values; }
    void SetPointCode(const Plugin::WChar*) override { ++records; }
    void BeginPoint(const Plugin::WChar*) override { ++records; }
    void SetInstrumentHeight(double) override { ++values; }
    void BeginObservation(const Plugin::WChar*) override { ++records; }
    void SetPressure(double) override { ++values; }
    void SetTemperature(double) override { ++values; }
    void SetVerticalAngle(double) override { ++values; }
    void SetHorizontalAngle(double) override { ++values; }
    void SetTargetHeight(double) override { ++values; }
    void SetSlopeDistance(double) override { ++values; }
    void SetHasVerticalAngle(bool) override { ++records; }
    void SetHorizontalDistance(double) override { ++values; }
    void SetHeightDifference(double) override { ++values; }

private:
    // A call to a reserved operation is recorded as a fault under its own name.
    void OnReserved(const char* operation) override { Fault(operation); }
    // A million lines out of order need not be a million faults.
    void Fault(std::string what) {
        // The limit looks at all faults in the ledger, including those it found itself. Once eight
        // are there, further ones from this host are dropped.
        if (ledger.Faults().size() < 8)
            ledger.Fault(std::move(what));
    }

    // Parsers belong to the host's deque, not to their references. Releasing one only updates the
    // ledger, so a use after the last release is recorded as a fault instead of touching freed
    // memory.
    class CParser : public Plugin::IValueParser {
    public:
        // ledger_ is declared before slot_ and so is initialized first; the initializer of slot_
        // needs it.
        explicit CParser(CCountingTarget& host) : ledger_(host.ledger), slot_(ledger_.Register("parser")) {}
        void AddRef() override { ledger_.AddRef(slot_); }
        bool Release() override {
            ledger_.Release(slot_);
            return false;
        }
        // Digits, points and signs; anything else is refused.
        bool Parse(const Plugin::WChar* text, double* value) override {
            // Noted before the text is read, so a call on a released parser is recorded even when
            // the text is refused.
            ledger_.Use(slot_, "Parse");
            bool digit = false;
            // The text must end in a NUL and must not be null. "12.5" is accepted, while "1,5"
            // stops at the comma and leaves the value untouched.
            for (const Plugin::WChar* c = text; *c != 0; ++c) {
                if (*c >= u'0' && *c <= u'9')
                    digit = true;
                else if (*c != u'.' && *c != u'-' && *c != u' ')
                    return false;
            }
            *value = 1.0;
            // The result is 1.0 whatever the digits say, since the tests count values and do not
            // compare them. A text such as "-." or an empty one passes the loop but has no digit,
            // so it is refused.
            return digit;
        }

    private:
        hostkit::CLedger& ledger_;
        int slot_;
    };

    // Has its own slot, separate from those of the parsers it makes, so that a factory and its
    // parsers can be released in either order.
    class CFactory : public hostkit::CValueParserFactoryBase {
    public:
        explicit CFactory(CCountingTarget& host) : host_(host), slot_(host.ledger.Register("factory")) {}
        void AddRef() override { host_.ledger.AddRef(slot_); }
        bool Release() override {
            host_.ledger.Release(slot_);
            return false;
        }

    private:
        // Quantity and unit are ignored because all parsers here behave alike. Each request still
        // gets a new parser, stored in the host, so it outlives the release of its factory.
        Plugin::IValueParser* Make(hostkit::EQuantity, int) override {
            host_.ledger.Use(slot_, "Get...Parser");
            return &host_.parsers_.emplace_back(host_);
        }
        CCountingTarget& host_;
        int slot_;
    };

    // The module holds plain pointers to these elements. Adding at the end of a deque leaves
    // earlier elements where they are; a vector would move them as it grows.
    std::deque<CFactory> factories_;
    std::deque<CParser> parsers_;
};

// The plugin is destroyed on return while the target lives on, so callers ask for the balance
// after the plugin has gone.
std::unique_ptr<CCountingTarget> ImportCounting(const std::string& path, int deviceType) {
    CPluginHolder plugin;
    plugin.Configure({{u"DeviceType", deviceType}});
    auto target = std::make_unique<CCountingTarget>();
    testhost::CFileList list({testhost::Utf16(path)});
    plugin->ImportFiles(&list, target.get());
    return target;
}

struct ContentCase {
    // Appears only in the failure text, joined with the instrument type.
    const char* name;
    // A std::string and not a C string, because several cases contain NUL bytes.
    std::string bytes;
};

std::string EveryByteValue() {
    std::string bytes;
    // The counter is an int, since an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// Each byte value once inside the fields of a line of the format, one line per value.
std::string EveryByteInFields(int deviceType) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        // These two would end the line or the whole content and hide the values after them. The
        // result has 254 lines.
        if (c == '\n' || c == '\x1A')
            continue;
        std::string line = SampleLines(deviceType);
        line = line.substr(0, line.find('\n'));
        // Inserts the byte after each blank and resumes behind it. With '#', "For R4" has its
        // blank at 3, the byte goes to 4 and the search goes on at 5. Resuming at 4 would find the
        // inserted byte again when it is a blank itself, and never end.
        for (std::size_t at = line.find(' '); at != std::string::npos; at = line.find(' ', at + 2))
            line.insert(at + 1, 1, c);
        bytes += line + "\n";
    }
    return bytes;
}

TEST(HostileFiles, DamagedContentForEveryInstrumentType) {
    // Literals with an embedded NUL need their length, or the string would stop at the first NUL.
    // "For R5|X 1 m\n\0" is 14 bytes and counts as two lines, the second holding only the NUL.
    // "every byte value" is cut at its 0x1A, so the bytes from 0x1B on get a case of their own.
    const ContentCase contents[] = {
        {"empty", ""},
        {"only CR", "\r"},
        {"only CRs", std::string(1000, '\r')},
        {"only LF", "\n"},
        {"NULs", std::string(64, '\0')},
        {"NULs between lines", std::string("\0\n\0\r\n\0\0\n", 8)},
        {"NUL as the last byte", std::string("For R5|X 1 m\n\0", 14)},
        {"lone CRs between lines", "For R4|\rFor R5|\r\rFor M5|\r\n\r\n\r"},
        {"long line without LF", std::string(100000, 'x')},
        {"every byte value", EveryByteValue()},
        {"every byte value after 0x1A", EveryByteValue().substr(0x1B)},
        {"bars only", std::string(300, '|')},
        {"spaces and bars", "| | |  |   |\n|\n |"},
        {"tags without fields", "For R4|\nFor R5|\nFor M5|\n   0001 \n"},
        {"tokens without values", "For R5|PI|X|Hz|TI|th|ih\nFor M5|PI1 |X |Hz |TI |\n"},
    };
    for (int deviceType : kDeviceTypes) {
        // Built anew for each type, because the last case depends on the format.
        std::vector<ContentCase> cases(std::begin(contents), std::end(contents));
        cases.push_back({"every byte inside fields", EveryByteInFields(deviceType)});
        for (const auto& c : cases) {
            const auto target = testhost::ImportBytes(c.bytes, {{u"DeviceType", deviceType}});
            const std::string where = std::string(c.name) + ", type " + std::to_string(deviceType);
            EXPECT_TRUE(target->ledger.Balanced()) << where;
            // Each line must be announced to the host, including blank and malformed ones.
            EXPECT_EQ(CountEntries(*target, "SetCurrentLine("), CountLines(c.bytes)) << where;
            // Stops the test here, because back() on an empty list is undefined.
            ASSERT_FALSE(target->progress.empty()) << where;
            EXPECT_EQ(target->progress.back(), 100.0f) << where;
            if (deviceType == 2) { // REC500 reports nothing about malformed lines
                EXPECT_TRUE(target->Messages().empty()) << where;
            }
        }
    }
}

// The huge files, one instrument type per test, so that each stays short under the sanitizers.
class HugeFiles : public ::testing::TestWithParam<int> {};

TEST_P(HugeFiles, LineOf64MiB) {
    // 64 << 20 is 67108864 bytes. The shift is done in size_t, the type the string constructor
    // takes.
    constexpr std::size_t kSize = std::size_t{64} << 20;
    const int deviceType = GetParam();
    std::vector<std::string> contents = {std::string(kSize, 'x')};
    if (deviceType >= 2) // blanks take the trimming paths, which differ for REC500 and M5 only
        contents.push_back(std::string(kSize, ' '));
    for (const auto& bytes : contents) {
        const std::string path = WriteTempFile("long.dat", bytes);
        // The logging host is not used here, since it would keep the calls and their texts.
        const auto target = ImportCounting(path, deviceType);
        std::remove(path.c_str());
        EXPECT_TRUE(target->Balanced()) << bytes[0];
        // There is no LF in the file, so this is the last line that counts without one.
        EXPECT_EQ(target->lines, 1u);
        EXPECT_EQ(target->lastProgress, 100.0f);
    }
}

TEST_P(HugeFiles, LineOfManyFields) {
    // Every field is cut from the front of the rest of its line: the cost per field must not grow
    // with the length of the line, or this line takes hours.
    constexpr int kFields = 400000;
    const int deviceType = GetParam();
    std::string bytes;
    if (deviceType == 2) {
        bytes = "   0001 1001     12             ";
        // Each round adds four blocks, so 100000 rounds give the same 400000 fields as the other
        // formats.
        for (int i = 0; i < kFields / 4; ++i)
            bytes += "Hz 1.2345 V1 2.3456 SD 3.456 X 1.0 ";
    } else {
        const std::string line = SampleLines(deviceType);
        // Keeps only the tag with its bar, such as "For R4|", and the generated fields follow it.
        bytes = line.substr(0, line.find('|') + 1);
        for (int i = 0; i < kFields; ++i)
            bytes += "X 1.5 m|";
    }
    const std::string path = WriteTempFile("fields.dat", bytes + "\n");
    const auto target = ImportCounting(path, deviceType);
    std::remove(path.c_str());
    EXPECT_TRUE(target->Balanced());
    EXPECT_EQ(target->lines, 1u);
    // REC500 splits off only the first block of each kind; the others stay inside its value.
    EXPECT_EQ(target->values, deviceType == 2 ? 3u : static_cast<std::size_t>(kFields));
}

TEST_P(HugeFiles, LineOfManyPointFields) {
    // Each point field looks ahead into the rest of its line; asking anew for every one of them
    // made this line take minutes.
    constexpr std::size_t kPoints = 40000;
    const int deviceType = GetParam();
    std::string bytes;
    if (deviceType == 2) {
        bytes = "   0001 1001     12             ";
        for (std::size_t i = 0; i < kPoints; ++i)
            bytes += "KR 1 X 1.0 ";
    } else {
        const std::string line = SampleLines(deviceType);
        bytes = line.substr(0, line.find('|') + 1);
        for (std::size_t i = 0; i < kPoints; ++i)
            bytes += deviceType == 3 ? "PI1 P1        C1     |X 1 m|Y 2 m|" : "PI1 ABC1234|X 1 m|Y 2 m|";
        bytes += "xyz"; // an M5 point field drops a last character other than '|' from its line
    }
    const std::string path = WriteTempFile("points.dat", bytes + "\n");
    const auto target = ImportCounting(path, deviceType);
    std::remove(path.c_str());
    EXPECT_TRUE(target->Balanced());
    EXPECT_EQ(target->lines, 1u);
    // For 40000 points this expects 80000 records and 80000 values. REC500 has no expected counts
    // and is held only to the balance and the single line.
    if (deviceType == 0 || deviceType == 1) {
        EXPECT_EQ(target->records, 2 * kPoints); // BeginPoint and SetPointCode
        EXPECT_EQ(target->values, 2 * kPoints);
    } else if (deviceType == 3) {
        EXPECT_EQ(target->records, 0u); // coordinate points before any station
        // X and Y still reach the host although no point was opened for them.
        EXPECT_EQ(target->values, 2 * kPoints);
    }
}

// Runs each of the three HugeFiles tests once for each of the four types.
INSTANTIATE_TEST_SUITE_P(EveryInstrumentType, HugeFiles, ::testing::ValuesIn(kDeviceTypes));

TEST(HostileFiles, TenMillionEmptyLines) {
    constexpr std::size_t kLines = 10000000;
    const std::string path = WriteTempFile("empty-lines.dat", std::string(kLines, '\n'));
    // Empty lines never reach a format's own code: one instrument type stands for all.
    const auto target = ImportCounting(path, 1);
    EXPECT_TRUE(target->Balanced());
    EXPECT_EQ(target->lines, kLines);
    // One report for each line and one more, 10000001 in all.
    EXPECT_EQ(target->progress, kLines + 1);
    // The counters are unsigned, so one comparison of the sum covers all three.
    EXPECT_EQ(target->messages + target->records + target->values, 0u);
    EXPECT_EQ(target->lastProgress, 100.0f);
    std::remove(path.c_str());
}

// Hands out the name of a file and deletes the file before the driver can open it.
class CVanishingList : public Plugin::IEnumerator<const Plugin::WChar*> {
public:
    // names_ is built from the member doomed_, because the parameter has been moved from by then.
    // This relies on doomed_ being declared before names_.
    CVanishingList(std::string doomed, std::string good)
        : doomed_(std::move(doomed)), names_{testhost::Utf16(doomed_), testhost::Utf16(good)} {}
    bool HasCurrent() override { return position_ < names_.size(); }
    void MoveNext() override { ++position_; }
    // The file must still exist when the list is made and is removed only when its name is read.
    // Reading the name again is harmless: the second remove fails and its result is ignored.
    const Plugin::WChar* GetCurrent() override {
        if (position_ == 0)
            std::remove(doomed_.c_str());
        // The pointer stays valid as long as the list, whose names do not change. There is no
        // range check, so the caller must have asked HasCurrent first.
        return names_[position_].c_str();
    }
    void Reset() override { position_ = 0; }

private:
    std::string doomed_;
    std::vector<std::u16string> names_;
    std::size_t position_ = 0;
};

TEST(HostileFiles, UnopenableFilesAreReportedForEveryInstrumentType) {
    for (int deviceType : kDeviceTypes) {
        const std::string good = WriteTempFile("good.dat", SampleLines(deviceType));
        const std::size_t goodLines = CountLines(SampleLines(deviceType));
        // The first name is a directory, the second lies in a directory that does not exist.
        std::vector<std::string> unopenable = {testing::TempDir(), testing::TempDir() + "no-such-dir/x.dat"};
        std::string locked;
#ifndef _WIN32
        if (::geteuid() != 0) { // root reads a file of mode 000 all the same: that case needs a user
            locked = WriteTempFile("locked.dat", SampleLines(deviceType));
            ::chmod(locked.c_str(), 0);
            unopenable.push_back(locked);
        }
#endif
        // A new plugin and target for each name, so the log starts empty and its first entries can
        // be checked by position.
        for (const auto& name : unopenable) {
            CPluginHolder plugin;
            plugin.Configure({{u"DeviceType", deviceType}});
            CTestTarget target;
            testhost::ImportFiles(plugin, target, {name, good});
            EXPECT_TRUE(target.ledger.Balanced()) << name;
            const auto& log = target.log.Entries();
            // Guards the three indexed reads below.
            ASSERT_GE(log.size(), 3u);
            EXPECT_EQ(log[0], "SetCurrentFile(" + name + ")");
            EXPECT_EQ(log[1], "ReportMessage(" + testhost::Utf8(kOpenError) + ")") << name;
            EXPECT_EQ(log[2], "SetCurrentFile(" + good + ")") << name;
            // The unopenable file contributes no lines, and the good one after it is still read in
            // full.
            EXPECT_EQ(CountEntries(target, "SetCurrentLine("), goodLines) << name;
        }
        // Empty when the case was left out. Mode 000 does not prevent the removal, which depends
        // on the rights of the directory.
        if (!locked.empty())
            std::remove(locked.c_str());

        // Listed, then gone before it is opened.
        CPluginHolder plugin;
        plugin.Configure({{u"DeviceType", deviceType}});
        CTestTarget target;
        const std::string doomed = WriteTempFile("vanishing.dat", SampleLines(deviceType));
        CVanishingList list(doomed, good);
        plugin->ImportFiles(&list, &target);
        EXPECT_TRUE(target.ledger.Balanced());
        // The condition avoids indexing an empty list, so a missing message shows up as a failed
        // comparison.
        EXPECT_EQ(target.Messages().size() >= 1 ? target.Messages()[0] : "", testhost::Utf8(kOpenError));
        EXPECT_EQ(CountEntries(target, "SetCurrentLine("), goodLines);
    }
}

TEST(HostileFiles, NamesThePlatformCannotOpen) {
    // An empty name, two with half a surrogate pair, which valid UTF-16 never contains, and one
    // far longer than common file systems allow.
    const std::u16string names[] = {u"", u"\xD800.dat", u"\xDC00", std::u16string(5000, u'a')};
    for (const auto& name : names) {
        CPluginHolder plugin;
        CTestTarget target;
        testhost::CFileList list({name});
        plugin->ImportFiles(&list, &target);
        EXPECT_TRUE(target.ledger.Balanced());
        // Comparing the whole list requires exactly one message for each name.
        EXPECT_EQ(target.Messages(), std::vector<std::string>{testhost::Utf8(kOpenError)});
    }
}

// Starts count from 1, as the end computed in Overflows shows.
struct Layout {
    int pointStart, pointLen, codeStart, codeLen;
};

// The sum is done in 64 bits, since in int it would itself overflow, which is undefined. Start 1
// with INT_MAX ends at 2147483647 and fits; start 2 ends at 2147483648 and does not. INT_MAX - 1
// with length 2 also ends exactly at the limit.
bool Overflows(int start, int length) { return static_cast<long long>(start) - 1 + length > INT_MAX; }

TEST(HostileSettings, PositionsAtTheLimitsForEveryInstrumentType) {
    // Mixes extremes of both signs with layouts just inside and just outside the limit, where an
    // off-by-one would show.
    const Layout layouts[] = {
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX},
        {INT_MAX, INT_MIN, INT_MAX, INT_MIN},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {0, 5, -10, 5},
        {-1, INT_MAX, 0, INT_MAX},
        {1, INT_MAX, 1, INT_MAX},
        {2, INT_MAX, 10, 5},
        {1, 5, 10, INT_MAX},
        {1000000, 5, 10, 5},
        {1, 0, 10, -5},
        {INT_MAX - 1, 2, 1, 5},
    };
    std::vector<int> types(std::begin(kDeviceTypes), std::end(kDeviceTypes));
    // Numbers without an instrument run through the same layouts, making 8 types times 12 layouts.
    types.insert(types.end(), std::begin(kNoInstrument), std::end(kNoInstrument));
    for (int deviceType : types) {
        for (const auto& l : layouts) {
            // Names the combination in each failure, since the assertions are shared by 96
            // imports.
            const std::string where = "type " + std::to_string(deviceType) + " layout " +
                                      std::to_string(l.pointStart) + "," + std::to_string(l.pointLen) + "," +
                                      std::to_string(l.codeStart) + "," + std::to_string(l.codeLen);
            CPluginHolder plugin;
            plugin.Configure({{u"DeviceType", deviceType},
                              {u"PointStart", l.pointStart},
                              {u"PointLen", l.pointLen},
                              {u"CodeStart", l.codeStart},
                              {u"CodeLen", l.codeLen},
                              {u"CheckSTNDEF_M5", deviceType == 3 ? 1 : 7}});
            CTestTarget target;
            const std::string path = WriteTempFile("limits.dat", SampleLines(deviceType));
            // An error is allowed here but not demanded; the next test demands it. Other exception
            // types are not caught and fail the test.
            try {
                testhost::ImportFiles(plugin, target, {path});
            } catch (const platform::CHResultError& error) {
                // Only a cut whose end lies beyond the 32-bit range may fail.
                EXPECT_EQ(error.Code(), platform::kE_ARITHMETIC_OVERFLOW) << where;
                EXPECT_TRUE(deviceType == 2 || deviceType == 3) << where;
                EXPECT_TRUE(Overflows(l.pointStart, l.pointLen) || Overflows(l.codeStart, l.codeLen))
                    << where;
            }
            // Checked on both ways out, so the references must also come back when the import ends
            // by exception.
            EXPECT_TRUE(target.ledger.Balanced()) << where;
        }
    }
}

TEST(HostileSettings, OverflowOfAPositionEndsTheImportCall) {
    // A start of 2 with the longest length runs one past the 32-bit range.
    const Layout overflowing[] = {{2, INT_MAX, 10, 5}, {1, 5, 2, INT_MAX}, {INT_MAX, INT_MAX, 10, 5}};
    for (int deviceType : {2, 3}) {
        for (const auto& l : overflowing) {
            if (deviceType == 3 && l.pointStart == INT_MAX)
                continue; // M5 takes a start beyond its text as an empty name before it cuts
            CPluginHolder plugin;
            plugin.Configure({{u"DeviceType", deviceType},
                              {u"PointStart", l.pointStart},
                              {u"PointLen", l.pointLen},
                              {u"CodeStart", l.codeStart},
                              {u"CodeLen", l.codeLen}});
            CTestTarget target;
            const std::string first = WriteTempFile("first.dat", SampleLines(deviceType));
            // Must never be started; it is there so that the count of SetCurrentFile calls can
            // show the whole call stopped.
            const std::string second = WriteTempFile("second.dat", SampleLines(deviceType));
            // The checks in the catch block do not run when nothing is thrown, so the flag is
            // needed to notice that.
            bool raised = false;
            try {
                testhost::ImportFiles(plugin, target, {first, second});
            } catch (const std::exception& error) {
                raised = true;
                // Caught by the base class and cast here, so that an exception of another type
                // fails with its own text.
                const auto* hresult = dynamic_cast<const platform::CHResultError*>(&error);
                ASSERT_NE(hresult, nullptr) << error.what();
                EXPECT_EQ(hresult->Code(), platform::kE_ARITHMETIC_OVERFLOW);
            }
            EXPECT_TRUE(raised) << "type " << deviceType << " start " << l.pointStart;
            EXPECT_TRUE(target.ledger.Balanced());
            // The call ended inside the first file.
            EXPECT_EQ(CountEntries(target, "SetCurrentFile("), 1u);
            EXPECT_EQ(CountEntries(target, "ReportProgress(100)"), 0u);
        }
    }
}

TEST(HostileSettings, LongestLengthFromTheFirstPositionIsNoOverflow) {
    for (int deviceType : {2, 3}) {
        // The code ends at 1 - 1 + INT_MAX, the last position that fits. PointStart is not set and
        // keeps its default.
        const auto target = testhost::ImportBytes(
            SampleLines(deviceType),
            {{u"DeviceType", deviceType}, {u"PointLen", INT_MAX}, {u"CodeStart", 1}, {u"CodeLen", INT_MAX}});
        EXPECT_TRUE(target->ledger.Balanced());
        // Reaching 100 shows that the import went through to the end of the file.
        EXPECT_EQ(target->progress.back(), 100.0f);
    }
}

} // namespace
