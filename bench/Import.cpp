// One import of one file through the built module, as a host does it: load the module by file, create
// the plug-in, load its settings, import. The host here does the least a host can: its value parsers
// read numbers, its target counts calls. Prints the time ImportFiles took.
#include "host/Plugin.h"

#include <dlfcn.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Reads the leading number of a text (blanks before it allowed); dotted angle texts give their
// degrees and minutes, which is all a benchmark needs.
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

class CFactory : public Plugin::IValueParserFactory {
public:
    void AddRef() override { ++references; }
    bool Release() override {
        --references;
        return false;
    }
    Plugin::IValueParser* GetAngleParser(int unitCode) override { return Get(0, unitCode); }
    Plugin::IValueParser* GetLengthParser(int unitCode) override { return Get(1, unitCode); }
    Plugin::IValueParser* GetPressureParser(int unitCode) override { return Get(2, unitCode); }
    Plugin::IValueParser* GetTemperatureParser(int unitCode) override { return Get(3, unitCode); }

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
    Plugin::IValueParser* Get(int kind, int unitCode) {
        ++requests;
        CNumberParser& parser = parsers[kind][unitCode >= 0 && unitCode < 8 ? unitCode : 7];
        parser.AddRef();
        return &parser;
    }
};

// Counts every call and sums every value, so that nothing the module sends goes unused.
class CCountingTarget : public Plugin::IImportTarget {
public:
    Plugin::IValueParserFactory* GetValueParserFactory() override {
        factory.AddRef();
        return &factory;
    }
    void SetCurrentFile(const Plugin::WChar*) override { ++calls; }
    void SetCurrentLine(std::uint32_t) override { ++calls; }
    void Reserved3() override { ++faults; }
    void Reserved4() override { ++faults; }
    void ReportMessage(const Plugin::WChar* message) override {
        ++calls;
        ++messages;
        sum += static_cast<double>(std::char_traits<char16_t>::length(message));
    }
    void ReportProgress(float percent) override {
        ++calls;
        sum += static_cast<double>(percent) * 1e-9;
    }
    void Reserved7() override { ++faults; }
    void BeginCoordinatePoint(const Plugin::WChar* name) override { Begin(name); }
    void SetX(double v) override { Value(v); }
    void SetY(double v) override { Value(v); }
    void SetZ(double v) override { Value(v); }
    void Reserved12() override { ++faults; }
    void Reserved13() override { ++faults; }
    void Reserved14() override { ++faults; }
    void Reserved15() override { ++faults; }
    void SetPointCode(const Plugin::WChar* code) override { Begin(code); }
    void BeginPoint(const Plugin::WChar* name) override { Begin(name); }
    void Reserved18() override { ++faults; }
    void Reserved19() override { ++faults; }
    void Reserved20() override { ++faults; }
    void SetInstrumentHeight(double v) override { Value(v); }
    void Reserved22() override { ++faults; }
    void Reserved23() override { ++faults; }
    void BeginObservation(const Plugin::WChar* name) override { Begin(name); }
    void SetPressure(double v) override { Value(v); }
    void SetTemperature(double v) override { Value(v); }
    void Reserved27() override { ++faults; }
    void SetVerticalAngle(double v) override { Value(v); }
    void SetHorizontalAngle(double v) override { Value(v); }
    void SetTargetHeight(double v) override { Value(v); }
    void SetSlopeDistance(double v) override { Value(v); }
    void Reserved32() override { ++faults; }
    void SetHasVerticalAngle(bool has) override { Value(has ? 1.0 : 0.0); }
    void Reserved34() override { ++faults; }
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

class CFileNames : public Plugin::IEnumerator<const Plugin::WChar*> {
public:
    explicit CFileNames(std::vector<std::u16string> names) : names_(std::move(names)) {}
    bool HasCurrent() override { return index_ < names_.size(); }
    void MoveNext() override {
        if (index_ < names_.size())
            ++index_;
    }
    const Plugin::WChar* GetCurrent() override { return names_[index_].c_str(); }
    void Reset() override { index_ = 0; }

private:
    std::vector<std::u16string> names_;
    std::size_t index_ = 0;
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
    void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    using Factory = Plugin::IGroundBasedMIP* (*)();
    auto create = reinterpret_cast<Factory>(::dlsym(module, "CreatePlugin"));
    Plugin::IGroundBasedMIP* plugin = create ? create() : nullptr;
    if (plugin == nullptr) {
        std::fprintf(stderr, "CreatePlugin failed\n");
        return 1;
    }
    CSettings settings(std::atoi(argv[2]));
    plugin->LoadSettings(&settings);

    std::u16string name;
    for (const char* c = argv[3]; *c; ++c)
        name += static_cast<char16_t>(static_cast<unsigned char>(*c));
    CFileNames files({name});
    CCountingTarget target;

    const auto start = std::chrono::steady_clock::now();
    std::timespec cpuStart{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
    plugin->ImportFiles(&files, &target);
    std::timespec cpuEnd{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    const long long cpuNs =
        (cpuEnd.tv_sec - cpuStart.tv_sec) * 1000000000LL + (cpuEnd.tv_nsec - cpuStart.tv_nsec);

    plugin->Release();
    long parses = 0;
    for (const auto& kind : target.factory.parsers)
        for (const CNumberParser& parser : kind)
            parses += parser.calls;
    std::printf(
        "cpu_ns=%lld ns=%lld calls=%ld records=%ld values=%ld parses=%ld factory=%ld messages=%ld live=%ld "
        "faults=%ld sum=%.6g\n",
        cpuNs, static_cast<long long>(ns.count()), target.calls, target.records, target.values, parses,
        target.factory.requests, target.messages, target.factory.Live(), target.faults, target.sum);
    ::dlclose(module);
    return target.faults == 0 && target.factory.Live() == 0 ? 0 : 1;
}
