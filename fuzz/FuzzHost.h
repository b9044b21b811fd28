// A lean host for the fuzz targets: it keeps a reference ledger of every object it hands to the
// module, checks the order and form of the calls it receives, and aborts on the first fault, so
// that the fuzzer records the input.
#pragma once

#include "hostkit/FileList.h"
#include "hostkit/Ledger.h"
#include "hostkit/ParserFactory.h"
#include "hostkit/Reserved.h"
#include <elta-import/Plugin.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace fuzzhost {

// Prints what went wrong and aborts.
[[noreturn]] void Fail(const std::string& what);

// Reads every character of a text handed over by the module, so that the sanitizer sees a read of
// freed or unterminated memory during the call; returns the text.
std::u16string Touch(const Plugin::WChar* text, const char* operation);

// Stored settings as the first bytes of an input encode them.
struct StoredSettings {
    static constexpr std::size_t kBytes = 6;

    int deviceType = 0;
    int pointStart = 1;
    int pointLen = 5;
    int codeStart = 10;
    int codeLen = 5;
    int checkStandardHeader = 0; // the integer stored under CheckSTNDEF_M5
};

// An instrument type: mostly 0 to 3, now and then one of no instrument.
int DecodeDeviceType(std::uint8_t byte);
// A position or length: mostly small (-4 to 43), now and then a value near the 32-bit limits.
int DecodePosition(std::uint8_t byte);
// The first kBytes of data (missing bytes read as 0); advances data and size past them.
StoredSettings DecodeSettings(const std::uint8_t*& data, std::size_t& size);

// Answers ReadInt from the decoded settings and records WriteInt.
class CSettingsStore : public Plugin::ISettingsReader, public Plugin::ISettingsWriter {
public:
    explicit CSettingsStore(const StoredSettings& stored) : stored_(stored) {}

    int ReadInt(const Plugin::WChar* key, int defaultValue) override;
    void WriteInt(const Plugin::WChar* key, int value) override;

    // What WriteInt received, in the order of the keys.
    StoredSettings saved;
    int writes = 0;

private:
    StoredSettings stored_;
    int reads_ = 0;
};

// Reference counts of the factories and value parsers handed to the module (the host kit's ledger);
// the first fault aborts.
class CLedger : public hostkit::CLedger {
public:
    CLedger();
    // Aborts unless every object has given back all its references.
    void CheckBalanced() const;
};

using hostkit::EQuantity;

class CTarget;

class CValueParser : public Plugin::IValueParser {
public:
    CValueParser(CTarget& host, EQuantity quantity, int unitCode);
    void AddRef() override;
    bool Release() override;
    bool Parse(const Plugin::WChar* text, double* value) override;

private:
    CTarget& host_;
    EQuantity quantity_;
    int slot_;
};

class CFactory : public hostkit::CValueParserFactoryBase {
public:
    explicit CFactory(CTarget& host);
    void AddRef() override;
    bool Release() override;

private:
    // Only the unit codes the module's formats name.
    Plugin::IValueParser* Make(EQuantity quantity, int unitCode) override;
    CTarget& host_;
    int slot_;
};

// The import target. It knows how many lines each file holds, so that it can check the driver's
// line and progress reports, and it checks that every value sent is the one a value parser of the
// right quantity has just accepted.
class CTarget : public hostkit::CImportTargetBase {
public:
    // What one file of an import must produce: lineCount lines (-1 for a file that cannot be
    // opened), read by a parser when parsed (DeviceType names an instrument).
    struct Expectation {
        long lineCount = 0;
        bool parsed = false;
        bool rec500 = false;
    };
    // The files of the next ImportFiles call, in order.
    void Expect(std::vector<Expectation> files);
    // Aborts unless every file expected has been imported to its end and nothing is held.
    void CheckImportDone() const;

    CLedger ledger;

    Plugin::IValueParserFactory* GetValueParserFactory() override;
    void SetCurrentFile(const Plugin::WChar* fileName) override;
    void SetCurrentLine(std::uint32_t lineIndex) override;
    void ReportMessage(const Plugin::WChar* message) override;
    void ReportProgress(float percent) override;
    void BeginCoordinatePoint(const Plugin::WChar* name) override { Begin(name, "BeginCoordinatePoint"); }
    void SetX(double value) override { Value(value, EQuantity::Length, "SetX"); }
    void SetY(double value) override { Value(value, EQuantity::Length, "SetY"); }
    void SetZ(double value) override { Value(value, EQuantity::Length, "SetZ"); }
    void SetPointCode(const Plugin::WChar* code) override;
    void BeginPoint(const Plugin::WChar* name) override { Begin(name, "BeginPoint"); }
    void SetInstrumentHeight(double value) override {
        Value(value, EQuantity::Length, "SetInstrumentHeight");
    }
    void BeginObservation(const Plugin::WChar* name) override { Begin(name, "BeginObservation"); }
    void SetPressure(double value) override { Value(value, EQuantity::Pressure, "SetPressure"); }
    void SetTemperature(double value) override { Value(value, EQuantity::Temperature, "SetTemperature"); }
    void SetVerticalAngle(double value) override { Value(value, EQuantity::Angle, "SetVerticalAngle"); }
    void SetHorizontalAngle(double value) override { Value(value, EQuantity::Angle, "SetHorizontalAngle"); }
    void SetTargetHeight(double value) override { Value(value, EQuantity::Length, "SetTargetHeight"); }
    void SetSlopeDistance(double value) override { Value(value, EQuantity::Length, "SetSlopeDistance"); }
    void SetHasVerticalAngle(bool has) override;
    void SetHorizontalDistance(double value) override {
        Value(value, EQuantity::Length, "SetHorizontalDistance");
    }
    void SetHeightDifference(double value) override {
        Value(value, EQuantity::Length, "SetHeightDifference");
    }

private:
    friend class CValueParser;
    friend class CFactory;

    void OnReserved(const char* operation) override { Fail(std::string(operation) + " called"); }
    void InFile(const char* operation) const;
    void InLine(const char* operation) const;
    void Begin(const Plugin::WChar* name, const char* operation);
    void Value(double value, EQuantity quantity, const char* operation);
    void Accepted(EQuantity quantity, double value);
    void Refused() { hasAccepted_ = false; }

    std::deque<CFactory> factories_;
    std::deque<CValueParser> parsers_;

    // The file being imported.
    enum class Stage { None, Named, Lines, Done };
    void NextFile();
    std::vector<Expectation> files_;
    std::size_t nextFile_ = 0;
    Stage stage_ = Stage::None;
    long expectedLines_ = 0;
    bool parsed_ = false;
    bool rec500_ = false;
    long nextLine_ = 0;
    // The unknown-unit messages of the file: each word is reported once.
    std::set<std::u16string> unknownUnits_;
    float lastProgress_ = 0;
    int finalProgress_ = 0;

    // The value a value parser accepted last and no target operation has taken yet.
    bool hasAccepted_ = false;
    EQuantity acceptedQuantity_ = EQuantity::Length;
    double acceptedValue_ = 0;
};

// Number of lines the driver must find in a file of these bytes: the content ends at the first
// 0x1A; a line ends at LF; a last line without LF counts.
long CountLines(const std::uint8_t* data, std::size_t size);

// File names for ImportFiles; give it the target's ledger, so that a GetCurrent past the end aborts.
using CFileList = hostkit::CFileList;

// A file in memory with a path the C runtime can open; rewritten for every input.
class CMemoryFile {
public:
    CMemoryFile();
    ~CMemoryFile();
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    void Write(const std::uint8_t* data, std::size_t size);
    const std::u16string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::u16string path_;
};

// The plug-in object from CreatePlugin; releases it and checks that this destroyed it.
class CPlugin {
public:
    CPlugin();
    ~CPlugin();
    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;
    Plugin::IGroundBasedMIP* operator->() const { return plugin_; }

private:
    Plugin::IGroundBasedMIP* plugin_;
};

} // namespace fuzzhost
