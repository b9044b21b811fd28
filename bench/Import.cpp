// One import of one file through the built module, as a host does it: load the module by file, create
// the plug-in, load its settings, import. The host here does the least a host can: its value parsers
// read numbers, its target counts calls. Prints the time ImportFiles took.
#include "ModuleFile.h"
#include "Stopwatch.h"
#include "hostkit/FileList.h"
#include "hostkit/ParserFactory.h"
#include "hostkit/Reserved.h"
#include "hostkit/Text.h"
#include <elta-import/Plugin.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Reads the leading number of a text (blanks before it allowed); dotted angle texts give their
// degrees and minutes, which is all a benchmark needs. Its references are plain counts, not the host
// kit's ledger: the module asks for a parser for each field, and the host's cost is measured too.
class CNumberParser : public Plugin::IValueParser {
public:
    void AddRef() override { ++references; }
    bool Release() override {
        --references;
        return false; // owned by the factory
    }
    bool Parse(const Plugin::WChar* text, double* value) override {
        ++calls;
        char narrow[64];
        std::size_t n = 0;
        while (*text == u' ')
            ++text;
        for (; n < sizeof narrow && text[n] != 0 && text[n] < 0x80; ++n)
            narrow[n] = static_cast<char>(text[n]);
        const auto result = std::from_chars(narrow, narrow + n, *value);
        return result.ec == std::errc();
    }

    long references = 0;
    long calls = 0;
};

class CFactory final : public hostkit::CValueParserFactoryBase {
public:
    void AddRef() override { ++references; }
    bool Release() override {
        --references;
        return false;
    }

    // References still held: 0 when the module gave back every one.
    long Live() const {
        long live = references;
        for (const auto& kind : parsers)
            for (const CNumberParser& parser : kind)
                live += parser.references;
        return live;
    }

    long references = 0;
    long requests = 0;
    CNumberParser parsers[4][8];

private:
    Plugin::IValueParser* Make(hostkit::EQuantity quantity, int unitCode) override {
        ++requests;
        CNumberParser& parser =
            parsers[static_cast<int>(quantity)][unitCode >= 0 && unitCode < 8 ? unitCode : 7];
        parser.AddRef();
        return &parser;
    }
};

// Counts every call and sums every value, so that nothing the module sends goes unused.
class CCountingTarget : public hostkit::CImportTargetBase {
public:
    Plugin::IValueParserFactory* GetValueParserFactory() override {
        factory.AddRef();
        return &factory;
    }
    void SetCurrentFile(const Plugin::WChar*) override { ++calls; }
    void SetCurrentLine(std::uint32_t) override { ++calls; }
    void ReportMessage(const Plugin::WChar* message) override {
        ++calls;
        ++messages;
        sum += static_cast<double>(std::char_traits<char16_t>::length(message));
    }
    void ReportProgress(float percent) override {
        ++calls;
        sum += static_cast<double>(percent) * 1e-9;
    }
    void BeginCoordinatePoint(const Plugin::WChar* name) override { Begin(name); }
    void SetX(double v) override { Value(v); }
    void SetY(double v) override { Value(v); }
    void SetZ(double v) override { Value(v); }
    void SetPointCode(const Plugin::WChar* code) override { Begin(code); }
    void BeginPoint(const Plugin::WChar* name) override { Begin(name); }
    void SetInstrumentHeight(double v) override { Value(v); }
    void BeginObservation(const Plugin::WChar* name) override { Begin(name); }
    void SetPressure(double v) override { Value(v); }
    void SetTemperature(double v) override { Value(v); }
    void SetVerticalAngle(double v) override { Value(v); }
    void SetHorizontalAngle(double v) override { Value(v); }
    void SetTargetHeight(double v) override { Value(v); }
    void SetSlopeDistance(double v) override { Value(v); }
    void SetHasVerticalAngle(bool has) override { Value(has ? 1.0 : 0.0); }
    void SetHorizontalDistance(double v) override { Value(v); }
    void SetHeightDifference(double v) override { Value(v); }

    CFactory factory;
    long calls = 0;
    long records = 0;
    long values = 0;
    long messages = 0;
    long faults = 0;
    double sum = 0;

private:
    void OnReserved(const char*) override { ++faults; }
    void Begin(const Plugin::WChar* text) {
        ++calls;
        ++records;
        sum += static_cast<double>(text[0]);
    }
    void Value(double v) {
        ++calls;
        ++values;
        sum += v;
    }
};

class CSettings : public Plugin::ISettingsReader {
public:
    explicit CSettings(int deviceType) : deviceType_(deviceType) {}
    int ReadInt(const Plugin::WChar* key, int defaultValue) override {
        return std::u16string(key) == u"DeviceType" ? deviceType_ : defaultValue;
    }

private:
    int deviceType_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODULE DEVICE-TYPE FILE\n", argv[0]);
        return 2;
    }
    EltaImport::CModuleFile module;
    Plugin::IGroundBasedMIP* plugin = bench::LoadPlugin(module, argv[1]);
    if (plugin == nullptr)
        return 1;
    CSettings settings(std::atoi(argv[2]));
    CCountingTarget target;
    plugin->LoadSettings(&settings);

    hostkit::CFileList files({hostkit::FileNameToUtf16(argv[3])});

    bench::CStopwatch watch;
    plugin->ImportFiles(&files, &target);
    watch.Stop();

    plugin->Release();
    long parses = 0;
    for (const auto& kind : target.factory.parsers)
        for (const CNumberParser& parser : kind)
            parses += parser.calls;
    std::printf(
        "cpu_ns=%lld ns=%lld calls=%ld records=%ld values=%ld parses=%ld factory=%ld messages=%ld live=%ld "
        "faults=%ld sum=%.6g\n",
        watch.CpuNs(), watch.Ns(), target.calls, target.records, target.values, parses,
        target.factory.requests, target.messages, target.factory.Live(), target.faults, target.sum);
    return target.faults == 0 && target.factory.Live() == 0 ? 0 : 1;
}
