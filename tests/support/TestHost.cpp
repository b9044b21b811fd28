#include "TestHost.h"

#include "hostkit/ParserFactory.h"
#include "hostkit/Text.h"

#ifdef ELTA_TESTHOST_MODULE_PATH
#include "Module.h"
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testhost {

std::string Utf8(const std::u16string& text) { return hostkit::Utf16ToUtf8(text); }

std::string Utf8(const Plugin::WChar* text) { return text ? hostkit::ToUtf8(text) : std::string("(null)"); }

std::u16string Utf16(const std::string& utf8) { return hostkit::Utf8ToUtf16(utf8); }

std::string Number(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

std::vector<std::string> CCallLog::Filter(const std::function<bool(const std::string&)>& keep) const {
    std::vector<std::string> out;
    for (const auto& entry : entries_)
        if (keep(entry))
            out.push_back(entry);
    return out;
}

::testing::AssertionResult CLedger::Balanced() const {
    const std::string problems = Problems();
    if (problems.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << problems;
}

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string Trimmed(const std::u16string& raw) {
    std::size_t first = 0;
    std::size_t last = raw.size();
    while (first < last && IsBlank(raw[first]))
        ++first;
    while (last > first && IsBlank(raw[last - 1]))
        --last;
    return raw.substr(first, last - first);
}

// Optional sign, digits, optional fraction; blanks around.
bool ReadDecimal(const std::u16string& text, std::size_t& pos, double& value, bool allowSign) {
    std::string ascii;
    if (allowSign && pos < text.size() && (text[pos] == u'+' || text[pos] == u'-'))
        ascii += static_cast<char>(text[pos++]);
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        ascii += static_cast<char>(text[pos++]);
        ++digits;
    }
    if (digits == 0)
        return false;
    value = std::strtod(ascii.c_str(), nullptr);
    return true;
}

bool ParseNumber(const std::u16string& raw, double& value) {
    const std::u16string text = Trimmed(raw);
    std::string ascii;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-'))
        ascii += static_cast<char>(text[pos++]);
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        ascii += static_cast<char>(text[pos++]);
        ++digits;
    }
    if (pos < text.size() && text[pos] == u'.') {
        ascii += '.';
        ++pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
            ascii += static_cast<char>(text[pos++]);
            ++digits;
        }
    }
    if (digits == 0 || pos != text.size())
        return false;
    value = std::strtod(ascii.c_str(), nullptr);
    return true;
}

// d.m.s[.f] as decimal degrees; the sign of the degrees applies to the whole angle.
bool ParseDottedDms(const std::u16string& raw, double& value) {
    const std::u16string text = Trimmed(raw);
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-'))
        negative = text[pos++] == u'-';
    double degrees = 0, minutes = 0, seconds = 0;
    if (pos < text.size() && text[pos] != u'.' && !ReadDecimal(text, pos, degrees, false))
        return false;
    if (pos >= text.size() || text[pos++] != u'.')
        return false;
    if (!ReadDecimal(text, pos, minutes, false))
        return false;
    if (pos >= text.size() || text[pos++] != u'.')
        return false;
    if (!ReadDecimal(text, pos, seconds, false))
        return false;
    if (pos < text.size()) {
        if (text[pos++] != u'.')
            return false;
        double fraction = 0;
        const std::size_t start = pos;
        if (!ReadDecimal(text, pos, fraction, false))
            return false;
        double scale = 1;
        for (std::size_t i = start; i < pos; ++i)
            scale *= 10;
        seconds += fraction / scale;
    }
    if (pos != text.size())
        return false;
    const double angle = degrees + minutes / 60 + seconds / 3600;
    value = negative ? -angle : angle;
    return true;
}

} // namespace

class CTestValueParser : public Plugin::IValueParser {
public:
    CTestValueParser(CTestTarget& host, std::string name, bool dms)
        : host_(host), name_(std::move(name)), dms_(dms), slot_(host.ledger.Register(name_)) {}

    void AddRef() override {
        host_.log.Add("AddRef(" + name_ + ")");
        host_.ledger.AddRef(slot_);
    }
    bool Release() override {
        host_.log.Add("Release(" + name_ + ")");
        host_.ledger.Release(slot_);
        return false; // the host keeps the object alive until the end of the test
    }
    bool Parse(const Plugin::WChar* text, double* value) override {
        host_.ledger.Use(slot_, "Parse");
        const std::u16string input = text ? text : u"";
        host_.log.Add(name_ + ".Parse(" + Utf8(input) + ")");
        if (value == nullptr || *value != 0.0)
            host_.ledger.Fault("Parse given an unset double");
        if (host_.policy.refuseAll)
            return false;
        for (const auto& refused : host_.policy.refuse)
            if (refused == input)
                return false;
        double v = 0;
        if (!(dms_ ? ParseDottedDms(input, v) : ParseNumber(input, v)))
            return false;
        *value = v;
        return true;
    }

private:
    CTestTarget& host_;
    std::string name_;
    bool dms_;
    int slot_;
};

class CTestValueParserFactory : public hostkit::CValueParserFactoryBase {
public:
    explicit CTestValueParserFactory(CTestTarget& host)
        : host_(host), slot_(host.ledger.Register("factory")) {}

    void AddRef() override {
        host_.log.Add("AddRef(factory)");
        host_.ledger.AddRef(slot_);
    }
    bool Release() override {
        host_.log.Add("Release(factory)");
        host_.ledger.Release(slot_);
        return false;
    }

private:
    Plugin::IValueParser* Make(hostkit::EQuantity quantity, int unitCode) override {
        static const char* const kKinds[] = {"angle", "length", "pressure", "temperature"};
        const std::string kind = kKinds[static_cast<int>(quantity)];
        host_.ledger.Use(slot_, "Get parser");
        std::string operation = kind;
        operation[0] = static_cast<char>(operation[0] - 'a' + 'A');
        host_.log.Add("Get" + operation + "Parser(" + std::to_string(unitCode) + ")");
        if (host_.policy.nullParsers)
            return nullptr;
        const bool dms = quantity == hostkit::EQuantity::Angle && unitCode == 1;
        parsers_.push_back(std::make_unique<CTestValueParser>(host_, kind + std::to_string(unitCode), dms));
        return parsers_.back().get();
    }

    CTestTarget& host_;
    int slot_;
    std::vector<std::unique_ptr<CTestValueParser>> parsers_;
};

CTestTarget::CTestTarget() = default;
CTestTarget::~CTestTarget() = default;

namespace {

bool IsRecord(const std::string& entry) {
    static const char* const skipped[] = {
        "Get", "Release(", "AddRef(", "ReportProgress(", "SetCurrentLine(", "SetCurrentFile("};
    for (const char* prefix : skipped)
        if (entry.rfind(prefix, 0) == 0)
            return false;
    return entry.find(".Parse(") == std::string::npos;
}

} // namespace

std::vector<std::string> CTestTarget::Records() const { return log.Filter(IsRecord); }

std::vector<std::string> CTestTarget::Messages() const {
    std::vector<std::string> out;
    for (const auto& entry : log.Entries())
        if (entry.rfind("ReportMessage(", 0) == 0)
            out.push_back(entry.substr(14, entry.size() - 15));
    return out;
}

Plugin::IValueParserFactory* CTestTarget::GetValueParserFactory() {
    log.Add("GetValueParserFactory()");
    factories_.push_back(std::make_unique<CTestValueParserFactory>(*this));
    return factories_.back().get();
}

void CTestTarget::SetCurrentFile(const Plugin::WChar* fileName) {
    log.Add("SetCurrentFile(" + Utf8(fileName) + ")");
}
void CTestTarget::SetCurrentLine(std::uint32_t lineIndex) {
    log.Add("SetCurrentLine(" + std::to_string(lineIndex) + ")");
}
void CTestTarget::ReportMessage(const Plugin::WChar* message) {
    log.Add("ReportMessage(" + Utf8(message) + ")");
}
void CTestTarget::ReportProgress(float percent) {
    progress.push_back(percent);
    log.Add("ReportProgress(" + Number(static_cast<double>(percent)) + ")");
}
void CTestTarget::BeginCoordinatePoint(const Plugin::WChar* name) {
    log.Add("BeginCoordinatePoint(" + Utf8(name) + ")");
}
void CTestTarget::Value(const char* operation, double value) {
    log.Add(std::string(operation) + "(" + Number(value) + ")");
}
void CTestTarget::SetX(double value) { Value("SetX", value); }
void CTestTarget::SetY(double value) { Value("SetY", value); }
void CTestTarget::SetZ(double value) { Value("SetZ", value); }
void CTestTarget::SetPointCode(const Plugin::WChar* code) { log.Add("SetPointCode(" + Utf8(code) + ")"); }
void CTestTarget::BeginPoint(const Plugin::WChar* name) { log.Add("BeginPoint(" + Utf8(name) + ")"); }
void CTestTarget::SetInstrumentHeight(double value) { Value("SetInstrumentHeight", value); }
void CTestTarget::BeginObservation(const Plugin::WChar* name) {
    log.Add("BeginObservation(" + Utf8(name) + ")");
}
void CTestTarget::SetPressure(double value) { Value("SetPressure", value); }
void CTestTarget::SetTemperature(double value) { Value("SetTemperature", value); }
void CTestTarget::SetVerticalAngle(double value) { Value("SetVerticalAngle", value); }
void CTestTarget::SetHorizontalAngle(double value) { Value("SetHorizontalAngle", value); }
void CTestTarget::SetTargetHeight(double value) { Value("SetTargetHeight", value); }
void CTestTarget::SetSlopeDistance(double value) { Value("SetSlopeDistance", value); }
void CTestTarget::SetHasVerticalAngle(bool has) {
    log.Add(std::string("SetHasVerticalAngle(") + (has ? "true" : "false") + ")");
}
void CTestTarget::SetHorizontalDistance(double value) { Value("SetHorizontalDistance", value); }
void CTestTarget::SetHeightDifference(double value) { Value("SetHeightDifference", value); }

int CSettingsStore::ReadInt(const Plugin::WChar* key, int defaultValue) {
    log.Add("ReadInt(" + Utf8(key) + "," + std::to_string(defaultValue) + ")");
    const auto found = values.find(key);
    return found == values.end() ? defaultValue : found->second;
}

void CSettingsStore::WriteInt(const Plugin::WChar* key, int value) {
    log.Add("WriteInt(" + Utf8(key) + "," + std::to_string(value) + ")");
    values[key] = value;
}

CTestView::~CTestView() {
    for (auto* item : keptItems)
        item->Release();
}

void CTestView::AddGroup(const Plugin::WChar* caption) { log.Add("AddGroup(" + Utf8(caption) + ")"); }

void CTestView::AddEditRow(int rowId, bool flag, const Plugin::WChar* caption,
                           const Plugin::WChar* valueText) {
    log.Add("AddEditRow(" + std::to_string(rowId) + "," + (flag ? "true" : "false") + "," + Utf8(caption) +
            "," + Utf8(valueText) + ")");
    rowText[rowId] = valueText ? valueText : u"";
}

bool CTestView::AddComboRow(int rowId, bool flag, const Plugin::WChar* caption,
                            Plugin::IEnumerator<Plugin::IComboItem*>* items, int currentValue) {
    std::string list;
    auto& seen = comboItems[rowId];
    seen.clear();
    for (items->Reset(); items->HasCurrent(); items->MoveNext()) {
        Plugin::IComboItem* item = items->GetCurrent();
        const hostkit::UniqueHostString owned(item->GetText());
        const std::string text = Utf8(owned.get());
        seen.emplace_back(item->GetValue(), text);
        list += (list.empty() ? "" : ";") + std::to_string(item->GetValue()) + ":" + text;
        if (keepItems) {
            item->AddRef();
            keptItems.push_back(item);
        }
    }
    log.Add("AddComboRow(" + std::to_string(rowId) + "," + (flag ? "true" : "false") + "," + Utf8(caption) +
            ",[" + list + "]," + std::to_string(currentValue) + ")");
    comboValue[rowId] = currentValue;
    return true;
}

void CTestView::EnableRow(int rowId, bool isEnabled) {
    log.Add("EnableRow(" + std::to_string(rowId) + "," + (isEnabled ? "true" : "false") + ")");
    enabled[rowId] = isEnabled;
}

void CTestView::GetRowText(int rowId, Plugin::HostString* text) {
    log.Add("GetRowText(" + std::to_string(rowId) + ")");
    *text = hostkit::AllocHostString(rowText[rowId].c_str()); // up to a NUL, as a text box holds it
}

void CTestView::GetComboValue(int rowId, int* value) {
    log.Add("GetComboValue(" + std::to_string(rowId) + ")");
    *value = comboValue[rowId];
}

void CTestView::ShowMessage(const Plugin::WChar* message, const Plugin::WChar* caption) {
    log.Add("ShowMessage(" + Utf8(message) + "," + Utf8(caption) + ")");
}

void CTestView::ShowPreview(bool show) {
    log.Add(std::string("ShowPreview(") + (show ? "true" : "false") + ")");
    previewShown = show;
}

void CTestView::SetPreviewText(const Plugin::WChar* text) {
    log.Add("SetPreviewText(" + Utf8(text) + ")");
    previewText = text ? text : u"";
}

#ifdef ELTA_TESTHOST_MODULE_PATH
CPluginHolder::CPluginHolder() : plugin_(ModuleCreatePlugin()()) {}
#else
CPluginHolder::CPluginHolder() : plugin_(CreatePlugin()) {}
#endif

CPluginHolder::~CPluginHolder() {
    if (plugin_ != nullptr)
        plugin_->Release();
}

void CPluginHolder::Configure(const std::map<std::u16string, int>& values) {
    CSettingsStore store;
    store.values = values;
    plugin_->LoadSettings(&store);
}

namespace {

// The folder of this test process's files, under the test's temporary folder; made on first use and
// removed with everything in it when the process ends, so that no run leaves files behind.
class CProcessFolder {
public:
    CProcessFolder() {
#ifdef _WIN32
        const int pid = ::_getpid();
#else
        const int pid = static_cast<int>(::getpid());
#endif
        path_ = ::testing::TempDir() + "elta-test-" + std::to_string(pid);
        std::error_code error;
        std::filesystem::remove_all(path_, error); // a folder a crashed process of this id left
        std::filesystem::create_directories(path_, error);
    }
    ~CProcessFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    CProcessFolder(const CProcessFolder&) = delete;
    CProcessFolder& operator=(const CProcessFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace

std::string WriteTempFile(const std::string& name, const std::string& bytes) {
    // Tests of several threads write here at once.
    static CProcessFolder folder;
    static std::atomic<int> counter{0};
    const std::string path = folder.Path() + "/" + std::to_string(++counter) + "-" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void ImportFiles(CPluginHolder& plugin, CTestTarget& target, const std::vector<std::string>& paths) {
    std::vector<std::u16string> names;
    for (const auto& path : paths)
        names.push_back(hostkit::FileNameToUtf16(path));
    CFileList list(std::move(names), &target.ledger);
    plugin->ImportFiles(&list, &target);
}

std::unique_ptr<CTestTarget> ImportBytes(const std::string& bytes,
                                         const std::map<std::u16string, int>& settings) {
    CPluginHolder plugin;
    plugin.Configure(settings);
    auto target = std::make_unique<CTestTarget>();
    ImportFiles(plugin, *target, {WriteTempFile("import.dat", bytes)});
    return target;
}

} // namespace testhost
