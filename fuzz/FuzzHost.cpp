#include "FuzzHost.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzhost {

namespace {

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

bool EndsWith(const std::u16string& text, const std::u16string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char16_t* const kKeys[] = {u"DeviceType", u"PointStart", u"PointLen",
                                 u"CodeStart",  u"CodeLen",    u"CheckSTNDEF_M5"};
const int kDefaults[] = {0, 1, 5, 10, 5, 0};

int& Member(StoredSettings& settings, int index) {
    switch (index) {
    case 0:
        return settings.deviceType;
    case 1:
        return settings.pointStart;
    case 2:
        return settings.pointLen;
    case 3:
        return settings.codeStart;
    case 4:
        return settings.codeLen;
    default:
        return settings.checkStandardHeader;
    }
}

const int kSpecialPositions[] = {
    INT_MIN,      INT_MIN + 1,   INT_MIN + 2, -65536,          -1000,        -28,
    -27,          INT_MAX,       INT_MAX - 1, INT_MAX - 2,     INT_MAX - 3,  INT_MAX - 4,
    INT_MAX - 5,  INT_MAX - 8,   INT_MAX - 9, INT_MAX - 26,    INT_MAX - 27, INT_MAX - 28,
    INT_MAX - 30, INT_MAX - 100, INT_MAX / 2, INT_MAX / 2 + 1, 1 << 30,      -(1 << 30),
    65535,        65536,         100000,      1000000,         255,          256,
    1000,         100,
};

const int kSpecialDeviceTypes[] = {-1, 4, 5, 100, INT_MIN, INT_MAX, -2, 255};

} // namespace

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz host: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::u16string Touch(const Plugin::WChar* text, const char* operation) {
    if (text == nullptr)
        Fail(std::string(operation) + " given a null text");
    return std::u16string(text);
}

int DecodeDeviceType(std::uint8_t byte) {
    if (byte < 0xF0)
        return byte % 4;
    return kSpecialDeviceTypes[(byte - 0xF0) % (sizeof kSpecialDeviceTypes / sizeof kSpecialDeviceTypes[0])];
}

int DecodePosition(std::uint8_t byte) {
    if (byte < 0xC0)
        return byte % 48 - 4;
    return kSpecialPositions[(byte - 0xC0) % (sizeof kSpecialPositions / sizeof kSpecialPositions[0])];
}

StoredSettings DecodeSettings(const std::uint8_t*& data, std::size_t& size) {
    std::uint8_t header[StoredSettings::kBytes] = {};
    const std::size_t n = size < sizeof header ? size : sizeof header;
    if (n > 0)
        std::memcpy(header, data, n);
    data += n;
    size -= n;
    StoredSettings settings;
    settings.deviceType = DecodeDeviceType(header[0]);
    settings.pointStart = DecodePosition(header[1]);
    settings.pointLen = DecodePosition(header[2]);
    settings.codeStart = DecodePosition(header[3]);
    settings.codeLen = DecodePosition(header[4]);
    // 0 and 1 as the page stores them; 2 and -1 as a damaged storage might hold them.
    static const int kFlags[] = {0, 1, 2, -1};
    settings.checkStandardHeader = kFlags[header[5] % 4];
    return settings;
}

int CSettingsStore::ReadInt(const Plugin::WChar* key, int defaultValue) {
    const std::u16string name = Touch(key, "ReadInt");
    if (reads_ >= 6 || name != kKeys[reads_] || defaultValue != kDefaults[reads_])
        Fail("ReadInt(" + Narrow(name) + ", " + std::to_string(defaultValue) + ") out of order");
    return Member(stored_, reads_++);
}

void CSettingsStore::WriteInt(const Plugin::WChar* key, int value) {
    const std::u16string name = Touch(key, "WriteInt");
    if (writes >= 6 || name != kKeys[writes])
        Fail("WriteInt(" + Narrow(name) + ") out of order");
    Member(saved, writes++) = value;
}

CLedger::CLedger() {
    onFault = [](const std::string& what) { Fail(what); };
}

void CLedger::CheckBalanced() const {
    const std::string problems = Problems();
    if (!problems.empty())
        Fail(problems);
}

CValueParser::CValueParser(CTarget& host, EQuantity quantity, int unitCode)
    : host_(host), quantity_(quantity),
      slot_(host.ledger.Register("parser of unit " + std::to_string(unitCode))) {}

void CValueParser::AddRef() { host_.ledger.AddRef(slot_); }

bool CValueParser::Release() {
    host_.ledger.Release(slot_);
    return false; // the host keeps the object to catch a use after release
}

// Accepts blanks around a text of digits, points and signs that holds a digit; the value stands for
// the text, so that the target can tell which text it came from.
bool CValueParser::Parse(const Plugin::WChar* text, double* value) {
    host_.ledger.Use(slot_, "Parse");
    const std::u16string input = Touch(text, "Parse");
    if (value == nullptr || *value != 0.0)
        Fail("Parse given a double that is not preset to 0.0");
    std::size_t first = 0;
    std::size_t last = input.size();
    while (first < last && (input[first] == u' ' || input[first] == u'\t'))
        ++first;
    while (last > first && (input[last - 1] == u' ' || input[last - 1] == u'\t'))
        --last;
    std::uint32_t hash = 2166136261U;
    bool digit = false;
    for (std::size_t i = first; i < last; ++i) {
        const char16_t c = input[i];
        if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u'.' && c != u'-' && c != u'+') {
            host_.Refused();
            return false;
        }
        hash = (hash ^ c) * 16777619U;
    }
    if (!digit) {
        host_.Refused();
        return false;
    }
    *value = static_cast<double>(hash % 1000000U) / 8.0;
    host_.Accepted(quantity_, *value);
    return true;
}

CFactory::CFactory(CTarget& host) : host_(host), slot_(host.ledger.Register("factory")) {}

void CFactory::AddRef() { host_.ledger.AddRef(slot_); }

bool CFactory::Release() {
    host_.ledger.Release(slot_);
    return false;
}

Plugin::IValueParser* CFactory::Make(EQuantity quantity, int unitCode) {
    host_.ledger.Use(slot_, "Get...Parser");
    switch (quantity) {
    case EQuantity::Angle:
        if (unitCode != 1 && unitCode != 3 && unitCode != 4 && unitCode != 5)
            Fail("GetAngleParser(" + std::to_string(unitCode) + ")");
        break;
    case EQuantity::Length:
        if (unitCode != 0 && unitCode != 1)
            Fail("GetLengthParser(" + std::to_string(unitCode) + ")");
        break;
    case EQuantity::Pressure:
        if (unitCode < 0 || unitCode > 2)
            Fail("GetPressureParser(" + std::to_string(unitCode) + ")");
        break;
    case EQuantity::Temperature:
        if (unitCode != 0 && unitCode != 1)
            Fail("GetTemperatureParser(" + std::to_string(unitCode) + ")");
        break;
    }
    host_.parsers_.emplace_back(host_, quantity, unitCode);
    return &host_.parsers_.back();
}

void CTarget::Expect(std::vector<Expectation> files) {
    files_ = std::move(files);
    nextFile_ = 0;
    stage_ = Stage::None;
}

void CTarget::CheckImportDone() const {
    if (nextFile_ != files_.size() || (stage_ != Stage::None && stage_ != Stage::Done))
        Fail("the import ended before its last file was done");
    ledger.CheckBalanced();
}

void CTarget::NextFile() {
    if (stage_ != Stage::None && stage_ != Stage::Done)
        Fail("SetCurrentFile before the file before was done");
    if (nextFile_ >= files_.size())
        Fail("SetCurrentFile for a file that was not expected");
    // The parser of the file before must be gone, with every reference it held.
    ledger.CheckBalanced();
    const Expectation& file = files_[nextFile_++];
    stage_ = Stage::Named;
    expectedLines_ = file.lineCount;
    parsed_ = file.parsed;
    rec500_ = file.rec500;
    nextLine_ = 0;
    unknownUnits_.clear();
    lastProgress_ = 0;
    finalProgress_ = 0;
    hasAccepted_ = false;
    factories_.clear();
    parsers_.clear();
}

void CTarget::InFile(const char* operation) const {
    if (stage_ != Stage::Named && stage_ != Stage::Lines)
        Fail(std::string(operation) + " outside the import of a file");
    if (expectedLines_ < 0)
        Fail(std::string(operation) + " for a file that cannot be opened");
}

void CTarget::InLine(const char* operation) const {
    InFile(operation);
    if (stage_ != Stage::Lines || finalProgress_ != 0 || lastProgress_ >= 0)
        Fail(std::string(operation) + " outside the parsing of a line");
    if (!parsed_)
        Fail(std::string(operation) + " without a parser");
}

Plugin::IValueParserFactory* CTarget::GetValueParserFactory() {
    InFile("GetValueParserFactory");
    if (stage_ != Stage::Named || !parsed_ || !factories_.empty())
        Fail("GetValueParserFactory where no parser is being made");
    factories_.emplace_back(*this);
    return &factories_.back();
}

void CTarget::SetCurrentFile(const Plugin::WChar* fileName) {
    Touch(fileName, "SetCurrentFile");
    NextFile();
}

void CTarget::SetCurrentLine(std::uint32_t lineIndex) {
    InFile("SetCurrentLine");
    if (parsed_ && factories_.empty())
        Fail("SetCurrentLine before the parser was made");
    if (lastProgress_ < 0)
        Fail("SetCurrentLine before the progress of the line before");
    if (static_cast<long>(lineIndex) != nextLine_ || nextLine_ >= expectedLines_)
        Fail("SetCurrentLine(" + std::to_string(lineIndex) + ") where line " + std::to_string(nextLine_) +
             " of " + std::to_string(expectedLines_) + " was due");
    stage_ = Stage::Lines;
    ++nextLine_;
    lastProgress_ = -1; // a progress report is due
    hasAccepted_ = false;
}

void CTarget::ReportMessage(const Plugin::WChar* message) {
    const std::u16string text = Touch(message, "ReportMessage");
    if (stage_ == Stage::Named && expectedLines_ < 0) {
        if (text != u"Ошибка при открытии файла")
            Fail("unopenable file reported as " + Narrow(text));
        stage_ = Stage::Done;
        return;
    }
    InLine("ReportMessage");
    if (rec500_)
        Fail("message on a REC500 line: " + Narrow(text));
    if (EndsWith(text, u" : неизвестная единица измерения")) {
        if (!unknownUnits_.insert(text).second)
            Fail("unknown unit reported twice in a file: " + Narrow(text));
        return;
    }
    if (text != u"Строка  содержит данные в неизвестном формате" && !EndsWith(text, u" : нет пробела") &&
        !EndsWith(text, u" : нет единицы измерения"))
        Fail("unknown message " + Narrow(text));
}

void CTarget::ReportProgress(float percent) {
    InFile("ReportProgress");
    if (parsed_ && factories_.empty())
        Fail("ReportProgress before the parser was made");
    if (lastProgress_ < 0) {
        const float due = static_cast<float>(100 * nextLine_) / static_cast<float>(expectedLines_);
        if (percent != due)
            Fail("progress " + std::to_string(percent) + " after line " + std::to_string(nextLine_ - 1));
        lastProgress_ = percent;
        return;
    }
    // The final report: after every line, or after none when no parser reads the lines.
    if (nextLine_ != expectedLines_ && !(nextLine_ == 0 && !parsed_))
        Fail("final progress after " + std::to_string(nextLine_) + " of " + std::to_string(expectedLines_) +
             " lines");
    if (percent != 100.0f)
        Fail("final progress " + std::to_string(percent));
    finalProgress_ = 1;
    stage_ = Stage::Done;
}

void CTarget::Begin(const Plugin::WChar* name, const char* operation) {
    Touch(name, operation);
    InLine(operation);
    hasAccepted_ = false;
}

void CTarget::SetPointCode(const Plugin::WChar* code) {
    const std::u16string text = Touch(code, "SetPointCode");
    InLine("SetPointCode");
    if (text.empty())
        Fail("SetPointCode with an empty code");
    hasAccepted_ = false;
}

void CTarget::SetHasVerticalAngle(bool has) {
    InLine("SetHasVerticalAngle");
    if (has)
        Fail("SetHasVerticalAngle(true)");
    hasAccepted_ = false;
}

void CTarget::Accepted(EQuantity quantity, double value) {
    InLine("Parse");
    hasAccepted_ = true;
    acceptedQuantity_ = quantity;
    acceptedValue_ = value;
}

void CTarget::Value(double value, EQuantity quantity, const char* operation) {
    InLine(operation);
    if (!hasAccepted_)
        Fail(std::string(operation) + " with a value no value parser has just accepted");
    if (acceptedQuantity_ != quantity)
        Fail(std::string(operation) + " with a value read by a value parser of another quantity");
    if (std::memcmp(&value, &acceptedValue_, sizeof value) != 0)
        Fail(std::string(operation) + " with a value other than the one accepted");
    hasAccepted_ = false;
}

long CountLines(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if (const void* stop = std::memchr(data, 0x1A, size))
        size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - data);
    long lines = 0;
    for (std::size_t i = 0; i < size; ++i)
        lines += data[i] == '\n' ? 1 : 0;
    if (size > 0 && data[size - 1] != '\n')
        ++lines;
    return lines;
}

CMemoryFile::CMemoryFile() {
    fd_ = ::memfd_create("elta-fuzz", 0);
    if (fd_ < 0)
        Fail("memfd_create failed");
    const std::string path = "/proc/self/fd/" + std::to_string(fd_);
    path_.assign(path.begin(), path.end());
}

CMemoryFile::~CMemoryFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void CMemoryFile::Write(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0)
        Fail("ftruncate failed");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            Fail("pwrite failed");
        done += static_cast<std::size_t>(n);
    }
}

CPlugin::CPlugin() : plugin_(CreatePlugin()) {
    if (plugin_ == nullptr)
        Fail("CreatePlugin answered null");
}

CPlugin::~CPlugin() {
    if (!plugin_->Release())
        Fail("the plug-in object outlived its last reference");
}

} // namespace fuzzhost
