// Prints every call the module makes to its host while it imports one file: the parsers it asks for,
// each text handed to Parse, every target operation with its value, every message. Two builds of the
// module that print the same trace for the same inputs look the same to every host, which is what a
// change made for speed must keep.
#include "ModuleFile.h"
#include "hostkit/FileList.h"
#include "hostkit/ParserFactory.h"
#include "hostkit/Reserved.h"
#include "hostkit/Text.h"
#include <elta-import/Plugin.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <system_error>

namespace {

// Texts as UTF-8, with every character outside printable ASCII written as \u{XXXX}, so that a
// difference in white space or an unpaired surrogate shows in a plain diff.
std::string Quoted(const Plugin::WChar* text) {
    std::string out = "\"";
    for (; *text != 0; ++text) {
        const char16_t c = *text;
        if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out + "\"";
}

void Print(const char* operation, const std::string& argument) {
    std::printf("%s %s\n", operation, argument.c_str());
}

std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Reads the number at the start of a text (blanks before it allowed) and refuses anything else; each
// parser prints what it was handed and what it answered.
class CTraceParser : public Plugin::IValueParser {
public:
    CTraceParser(const char* quantity, int unitCode) : quantity_(quantity), unitCode_(unitCode) {}
    void AddRef() override { ++references; }
    bool Release() override {
        if (--references == 0)
            std::printf("release %s(%d)\n", quantity_, unitCode_);
        return false; // owned by the factory's list
    }
    bool Parse(const Plugin::WChar* text, double* value) override {
        std::string narrow;
        const Plugin::WChar* c = text;
        while (*c == u' ')
            ++c;
        for (; *c != 0 && *c < 0x80; ++c)
            narrow += static_cast<char>(*c);
        const auto result = std::from_chars(narrow.data(), narrow.data() + narrow.size(), *value);
        const bool ok = result.ec == std::errc();
        std::printf("parse %s(%d) %s -> %s\n", quantity_, unitCode_, Quoted(text).c_str(),
                    ok ? Number(*value).c_str() : "refused");
        return ok;
    }

    long references = 0;

private:
    const char* quantity_;
    int unitCode_;
};

class CFactory final : public hostkit::CValueParserFactoryBase {
public:
    void AddRef() override {}
    bool Release() override { return false; }

private:
    Plugin::IValueParser* Make(hostkit::EQuantity quantity, int unitCode) override {
        static const char* const kNames[] = {"angle", "length", "pressure", "temperature"};
        const char* name = kNames[static_cast<int>(quantity)];
        std::printf("get %s(%d)\n", name, unitCode);
        parsers_.emplace_back(name, unitCode);
        parsers_.back().AddRef();
        return &parsers_.back();
    }
    std::deque<CTraceParser> parsers_; // stable addresses
};

class CTraceTarget : public hostkit::CImportTargetBase {
public:
    Plugin::IValueParserFactory* GetValueParserFactory() override {
        std::printf("factory\n");
        return &factory;
    }
    void SetCurrentFile(const Plugin::WChar* name) override { Print("file", Quoted(name)); }
    void SetCurrentLine(std::uint32_t line) override { Print("line", std::to_string(line)); }
    void ReportMessage(const Plugin::WChar* message) override { Print("message", Quoted(message)); }
    void ReportProgress(float) override {} // how often is the module's own affair
    void BeginCoordinatePoint(const Plugin::WChar* name) override { Print("coordinate-point", Quoted(name)); }
    void SetX(double v) override { Print("x", Number(v)); }
    void SetY(double v) override { Print("y", Number(v)); }
    void SetZ(double v) override { Print("z", Number(v)); }
    void SetPointCode(const Plugin::WChar* code) override { Print("code", Quoted(code)); }
    void BeginPoint(const Plugin::WChar* name) override { Print("point", Quoted(name)); }
    void SetInstrumentHeight(double v) override { Print("instrument-height", Number(v)); }
    void BeginObservation(const Plugin::WChar* name) override { Print("observation", Quoted(name)); }
    void SetPressure(double v) override { Print("pressure", Number(v)); }
    void SetTemperature(double v) override { Print("temperature", Number(v)); }
    void SetVerticalAngle(double v) override { Print("vertical-angle", Number(v)); }
    void SetHorizontalAngle(double v) override { Print("horizontal-angle", Number(v)); }
    void SetTargetHeight(double v) override { Print("target-height", Number(v)); }
    void SetSlopeDistance(double v) override { Print("slope-distance", Number(v)); }
    void SetHasVerticalAngle(bool has) override { Print("has-vertical-angle", has ? "1" : "0"); }
    void SetHorizontalDistance(double v) override { Print("horizontal-distance", Number(v)); }
    void SetHeightDifference(double v) override { Print("height-difference", Number(v)); }

    CFactory factory;

private:
    void OnReserved(const char* operation) override { Print("reserved", operation); }
};

class CSettings : public Plugin::ISettingsReader {
public:
    explicit CSettings(char** values) : values_(values) {}
    int ReadInt(const Plugin::WChar* key, int defaultValue) override {
        static const char16_t* const kKeys[] = {u"DeviceType", u"PointStart", u"PointLen",
                                                u"CodeStart",  u"CodeLen",    u"CheckSTNDEF_M5"};
        for (int k = 0; k < 6; ++k)
            if (std::u16string(key) == kKeys[k])
                return values_[k] != nullptr ? std::atoi(values_[k]) : defaultValue;
        return defaultValue;
    }

private:
    char** values_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 9) {
        std::fprintf(stderr,
                     "usage: %s MODULE FILE DEVICE-TYPE [POINT-START POINT-LEN CODE-START CODE-LEN "
                     "STANDARD-HEADER]\n",
                     argv[0]);
        return 2;
    }
    EltaImport::CModuleFile module;
    Plugin::IGroundBasedMIP* plugin = bench::LoadPlugin(module, argv[1]);
    if (plugin == nullptr)
        return 1;
    char* values[6] = {};
    for (int k = 0; k < 6 && 3 + k < argc; ++k)
        values[k] = argv[3 + k];
    CSettings settings(values);
    plugin->LoadSettings(&settings);
    {
        CTraceTarget target;
        hostkit::CFileList files({hostkit::FileNameToUtf16(argv[2])});
        plugin->ImportFiles(&files, &target);
        plugin->Release();
    }
    return 0;
}
