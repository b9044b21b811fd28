// A host for tests: every object logs its calls, in order, into one shared log, and a reference
// ledger checks that the module releases every object handed to it exactly once.
#pragma once

#include "hostkit/FileList.h"
#include "hostkit/Ledger.h"
#include "hostkit/Reserved.h"
#include <elta-import/Plugin.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testhost {

std::string Utf8(const std::u16string& text);
std::string Utf8(const Plugin::WChar* text);
std::u16string Utf16(const std::string& utf8);
// %.10g, so that logs read like the numbers the tests write.
std::string Number(double value);

// The calls of one test, in order.
class CCallLog {
public:
    void Add(std::string entry) { entries_.push_back(std::move(entry)); }
    const std::vector<std::string>& Entries() const { return entries_; }
    // Entries for which keep answers true.
    std::vector<std::string> Filter(const std::function<bool(const std::string&)>& keep) const;
    void Clear() { entries_.clear(); }

private:
    std::vector<std::string> entries_;
};

// Reference counts of the host objects handed to the module (the host kit's ledger), as a test
// asserts them.
class CLedger : public hostkit::CLedger {
public:
    // Every object released exactly once per reference, nothing used after release, no Reserved call.
    ::testing::AssertionResult Balanced() const;
};

// Reads number texts: optional sign, digits, optional fraction, surrounding blanks allowed. The angle
// parser of unit code 1 reads dotted DMS (d.m.s[.f]) and returns decimal degrees.
class CTestValueParser;

struct ParserPolicy {
    // Texts that every value parser refuses, whatever their form.
    std::vector<std::u16string> refuse;
    // When set, every Parse answers false.
    bool refuseAll = false;
    // When set, the factory hands out null parsers.
    bool nullParsers = false;
};

class CTestValueParserFactory;

class CTestTarget : public hostkit::CImportTargetBase {
public:
    CTestTarget();
    ~CTestTarget();

    CCallLog log;
    CLedger ledger;
    ParserPolicy policy;
    std::vector<float> progress;

    // Target calls only: no factory, parser or progress entries.
    std::vector<std::string> Records() const;
    // ReportMessage texts only.
    std::vector<std::string> Messages() const;

    Plugin::IValueParserFactory* GetValueParserFactory() override;
    void SetCurrentFile(const Plugin::WChar* fileName) override;
    void SetCurrentLine(std::uint32_t lineIndex) override;
    void ReportMessage(const Plugin::WChar* message) override;
    void ReportProgress(float percent) override;
    void BeginCoordinatePoint(const Plugin::WChar* name) override;
    void SetX(double value) override;
    void SetY(double value) override;
    void SetZ(double value) override;
    void SetPointCode(const Plugin::WChar* code) override;
    void BeginPoint(const Plugin::WChar* name) override;
    void SetInstrumentHeight(double value) override;
    void BeginObservation(const Plugin::WChar* name) override;
    void SetPressure(double value) override;
    void SetTemperature(double value) override;
    void SetVerticalAngle(double value) override;
    void SetHorizontalAngle(double value) override;
    void SetTargetHeight(double value) override;
    void SetSlopeDistance(double value) override;
    void SetHasVerticalAngle(bool has) override;
    void SetHorizontalDistance(double value) override;
    void SetHeightDifference(double value) override;

private:
    void OnReserved(const char* operation) override { ledger.Fault(operation); }
    void Value(const char* operation, double value);
    std::vector<std::unique_ptr<CTestValueParserFactory>> factories_;
};

// File names handed to ImportFiles.
using CFileList = hostkit::CFileList;

// Settings storage: ReadInt answers stored values or the default; every call is logged.
class CSettingsStore : public Plugin::ISettingsReader, public Plugin::ISettingsWriter {
public:
    std::map<std::u16string, int> values;
    CCallLog log;

    int ReadInt(const Plugin::WChar* key, int defaultValue) override;
    void WriteInt(const Plugin::WChar* key, int value) override;
};

// The settings page view: rows hold texts and combo values that a test sets as a user would.
class CTestView : public hostkit::CPropertyListViewBase {
public:
    ~CTestView();

    CCallLog log;
    CLedger ledger;
    std::map<int, std::u16string> rowText;
    std::map<int, int> comboValue;
    std::map<int, bool> enabled;
    // Combo items seen at AddComboRow: (value, text) per row.
    std::map<int, std::vector<std::pair<int, std::string>>> comboItems;
    std::u16string previewText;
    bool previewShown = false;
    // When set, AddComboRow keeps a reference to every item until the view is destroyed.
    bool keepItems = false;
    std::vector<Plugin::IComboItem*> keptItems;

    void AddGroup(const Plugin::WChar* caption) override;
    void AddEditRow(int rowId, bool flag, const Plugin::WChar* caption,
                    const Plugin::WChar* valueText) override;
    bool AddComboRow(int rowId, bool flag, const Plugin::WChar* caption,
                     Plugin::IEnumerator<Plugin::IComboItem*>* items, int currentValue) override;
    void EnableRow(int rowId, bool isEnabled) override;
    void GetRowText(int rowId, Plugin::HostString* text) override;
    void GetComboValue(int rowId, int* value) override;
    void ShowMessage(const Plugin::WChar* message, const Plugin::WChar* caption) override;
    void ShowPreview(bool show) override;
    void SetPreviewText(const Plugin::WChar* text) override;

private:
    void OnReserved(const char* operation) override { ledger.Fault(operation); }
};

// The plug-in object from CreatePlugin, released when the holder goes. Built with
// ELTA_TESTHOST_MODULE_PATH, the holder takes it from the module file loaded by path.
class CPluginHolder {
public:
    CPluginHolder();
    ~CPluginHolder();
    CPluginHolder(const CPluginHolder&) = delete;
    CPluginHolder& operator=(const CPluginHolder&) = delete;
    Plugin::IGroundBasedMIP* operator->() const { return plugin_; }
    Plugin::IGroundBasedMIP* get() const { return plugin_; }

    // Stores the settings with LoadSettings.
    void Configure(const std::map<std::u16string, int>& values);

private:
    Plugin::IGroundBasedMIP* plugin_;
};

// Writes bytes to a new file in a folder of this process under the test's temporary folder, removed
// when the process ends, and returns its path.
std::string WriteTempFile(const std::string& name, const std::string& bytes);

// Imports the files with one ImportFiles call.
void ImportFiles(CPluginHolder& plugin, CTestTarget& target, const std::vector<std::string>& paths);

// Imports one file holding bytes, with the given stored settings, into a fresh target.
std::unique_ptr<CTestTarget> ImportBytes(const std::string& bytes,
                                         const std::map<std::u16string, int>& settings = {});

} // namespace testhost
