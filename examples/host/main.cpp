// A minimal host of the Elta import module: loads the module file, imports one recording and prints
// the records as the module hands them over. A real host converts values by their unit code; this one
// reads each number text as written, and DMS angles (unit code 1) from their dotted form D.MM.SS.
#include <elta-import/ModuleFile.h>
#include <elta-import/Plugin.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#ifndef ELTA_MODULE
#define ELTA_MODULE "EltaImport.so"
#endif

namespace {

std::string Utf8(const Plugin::WChar* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        const char32_t c = *text;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Surrogate pairs are passed as two units; recordings are 8-bit text, so none arrive.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Host strings are malloc'ed with a 32-bit byte count in front; the receiver frees them.
std::string Take(Plugin::HostString text) {
    if (text == nullptr)
        return {};
    std::string value = Utf8(text);
    std::free(reinterpret_cast<unsigned char*>(text) - 4);
    return value;
}

double ReadNumber(const std::string& text, bool& ok) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    ok = ok && end != text.c_str() && *end == '\0';
    return value;
}

class CNumberParser final : public Plugin::IValueParser {
public:
    explicit CNumberParser(bool dms) : dms_(dms) {}
    void AddRef() override { ++count_; }
    bool Release() override {
        if (--count_ != 0)
            return false;
        delete this;
        return true;
    }
    bool Parse(const Plugin::WChar* text, double* value) override {
        const std::string number = Utf8(text);
        bool ok = true;
        if (!dms_) {
            *value = ReadNumber(number, ok);
            return ok;
        }
        const std::size_t first = number.find('.');
        const std::size_t second = first == std::string::npos ? first : number.find('.', first + 1);
        if (second == std::string::npos)
            return false;
        const double degrees = ReadNumber(number.substr(0, first), ok);
        const double minutes = ReadNumber(number.substr(first + 1, second - first - 1), ok);
        const double seconds = ReadNumber(number.substr(second + 1), ok);
        const double magnitude = std::abs(degrees) + minutes / 60.0 + seconds / 3600.0;
        *value = number[0] == '-' ? -magnitude : magnitude;
        return ok;
    }

private:
    bool dms_;
    int count_ = 0;
};

class CParserFactory final : public Plugin::IValueParserFactory {
public:
    void AddRef() override { ++count_; }
    bool Release() override {
        if (--count_ != 0)
            return false;
        delete this;
        return true;
    }
    Plugin::IValueParser* GetAngleParser(int unitCode) override { return New(unitCode == 1); }
    Plugin::IValueParser* GetLengthParser(int) override { return New(false); }
    Plugin::IValueParser* GetPressureParser(int) override { return New(false); }
    Plugin::IValueParser* GetTemperatureParser(int) override { return New(false); }

private:
    static Plugin::IValueParser* New(bool dms) {
        Plugin::IValueParser* parser = new CNumberParser(dms);
        parser->AddRef();
        return parser;
    }
    int count_ = 0;
};

class CPrintingTarget final : public Plugin::IImportTarget {
public:
    Plugin::IValueParserFactory* GetValueParserFactory() override {
        Plugin::IValueParserFactory* factory = new CParserFactory;
        factory->AddRef();
        return factory;
    }
    void SetCurrentFile(const Plugin::WChar* fileName) override {
        file_ = Utf8(fileName);
        std::printf("file %s\n", file_.c_str());
    }
    void SetCurrentLine(std::uint32_t lineIndex) override { line_ = lineIndex + 1; }
    void ReportMessage(const Plugin::WChar* message) override {
        std::fprintf(stderr, "%s:%u: %s\n", file_.c_str(), line_, Utf8(message).c_str());
    }
    void ReportProgress(float) override {}
    void BeginCoordinatePoint(const Plugin::WChar* name) override { Begin("point", name); }
    void BeginPoint(const Plugin::WChar* name) override { Begin("station", name); }
    void BeginObservation(const Plugin::WChar* name) override { Begin("observation", name); }
    void SetPointCode(const Plugin::WChar* code) override { std::printf("  code %s\n", Utf8(code).c_str()); }
    void SetX(double value) override { Value("X", value); }
    void SetY(double value) override { Value("Y", value); }
    void SetZ(double value) override { Value("Z", value); }
    void SetInstrumentHeight(double value) override { Value("instrument height", value); }
    void SetPressure(double value) override { Value("pressure", value); }
    void SetTemperature(double value) override { Value("temperature", value); }
    void SetVerticalAngle(double value) override { Value("V", value); }
    void SetHorizontalAngle(double value) override { Value("Hz", value); }
    void SetTargetHeight(double value) override { Value("target height", value); }
    void SetSlopeDistance(double value) override { Value("slope distance", value); }
    void SetHasVerticalAngle(bool) override { std::printf("  no vertical angle\n"); }
    void SetHorizontalDistance(double value) override { Value("horizontal distance", value); }
    void SetHeightDifference(double value) override { Value("height difference", value); }
    // Never called by a plug-in.
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved7() override {}
    void Reserved12() override {}
    void Reserved13() override {}
    void Reserved14() override {}
    void Reserved15() override {}
    void Reserved18() override {}
    void Reserved19() override {}
    void Reserved20() override {}
    void Reserved22() override {}
    void Reserved23() override {}
    void Reserved27() override {}
    void Reserved32() override {}
    void Reserved34() override {}

private:
    void Begin(const char* kind, const Plugin::WChar* name) {
        std::printf("line %u: %s %s\n", line_, kind, Utf8(name).c_str());
    }
    static void Value(const char* what, double value) { std::printf("  %s %.4f\n", what, value); }

    std::string file_;
    std::uint32_t line_ = 0;
};

class CDeviceSetting final : public Plugin::ISettingsReader {
public:
    explicit CDeviceSetting(int device) : device_(device) {}
    int ReadInt(const Plugin::WChar* key, int defaultValue) override {
        return Utf8(key) == "DeviceType" ? device_ : defaultValue;
    }

private:
    int device_;
};

class COneFile final : public Plugin::IEnumerator<const Plugin::WChar*> {
public:
    explicit COneFile(const char* name) : name_(name, name + std::strlen(name)) {}
    bool HasCurrent() override { return !done_; }
    void MoveNext() override { done_ = true; }
    const Plugin::WChar* GetCurrent() override { return name_.c_str(); }
    void Reset() override { done_ = false; }

private:
    std::u16string name_; // ASCII file names only, to keep the example short
    bool done_ = false;
};

int DeviceType(const std::string& name) {
    const char* names[] = {"r4", "r5", "rec500", "m5"};
    for (int i = 0; i < 4; ++i)
        if (name == names[i])
            return i;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const char* module = ELTA_MODULE;
    int device = 1;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
        if (std::strcmp(argv[arg], "--module") == 0)
            module = argv[arg + 1];
        else if (std::strcmp(argv[arg], "--device") == 0)
            device = DeviceType(argv[arg + 1]);
        else
            device = -1;
    }
    if (arg + 1 != argc || device < 0) {
        std::fprintf(stderr, "usage: %s [--module PATH] [--device r4|r5|rec500|m5] FILE\n", argv[0]);
        return 2;
    }

    EltaImport::CModuleFile moduleFile;
    if (!moduleFile.Load(module)) {
        std::fprintf(stderr, "%s\n", moduleFile.Error().c_str());
        return 1;
    }
    Plugin::IGroundBasedMIP* plugin = moduleFile.CreatePlugin();
    if (plugin == nullptr) {
        std::fprintf(stderr, "%s: no plug-in\n", module);
        return 1;
    }
    std::printf("module %s\n", Take(plugin->GetName()).c_str());

    CDeviceSetting settings(device);
    plugin->LoadSettings(&settings);
    CPrintingTarget target;
    COneFile files(argv[arg]);
    int status = 0;
    try {
        plugin->ImportFiles(&files, &target);
    } catch (const std::exception& error) { // the module's internal failures end the call
        std::fprintf(stderr, "%s: %s\n", argv[arg], error.what());
        status = 1;
    }

    plugin->Release(); // before moduleFile unloads the module
    return status;
}
