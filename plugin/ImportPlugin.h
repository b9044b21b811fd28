// The plug-in object: identity, settings, the settings-page controller and the file import.
#pragma once

#include "ImportSettings.h"
#include "RefCounted.h"

#include <elta-import/Plugin.h>

#include <string>

class CImportPluginImpl : public Plugin::CPluginImpl<Plugin::IGroundBasedMIP>,
                          public Plugin::IPropertyListViewController {
public:
    CImportPluginImpl() = default;

    // Plugin::IPlugin
    Plugin::IRefCounted* QueryInterface(int interfaceNumber) override;
    Plugin::HostString GetName() override;
    Plugin::GUID GetId() override;
    int GetPluginType() override;
    void LoadSettings(Plugin::ISettingsReader* reader) override;
    void SaveSettings(Plugin::ISettingsWriter* writer) override;
    Plugin::IPropertyListViewController* GetPropertyListViewController() override;

    // Plugin::IFileImportPlugin
    Plugin::HostString GetFileFilter() override;
    Plugin::HostString GetFormatName() override;

    // Plugin::IGroundBasedMIP (FileImport.cpp)
    void ImportFiles(Plugin::IEnumerator<const Plugin::WChar*>* fileNames,
                     Plugin::IImportTarget* target) override;

    // Plugin::IPropertyListViewController (SettingsPage.cpp)
    void Initialize(Plugin::IPropertyListView* view) override;
    bool OnValueChanged(int rowId) override;
    bool Validate() override;
    void Apply() override;
    void Notify(int notification) override;

private:
    void ImportFile(const std::u16string& fileName, Plugin::IImportTarget* target);
    // Creates the parser for the file and hands it every line (lineAt(i) is line i), reporting the
    // current line and the progress for each, and the final progress.
    template <class LineAt>
    void ParseLines(std::size_t lineCount, Plugin::IImportTarget* target, LineAt lineAt);

    // Settings page (SettingsPage.cpp).
    // Reads a text row as a strict integer; false (value untouched) for any other text.
    bool ReadRowNumber(int rowId, int& value);
    void UpdateRowStates();
    void UpdatePreview();
    // The instrument type selected on the page (row 0), as opposed to the stored DeviceType.
    EDeviceType ReadPageType();
    int ReadComboValue(int rowId);
    // Rows 1 to 4 as name start, name length, code start, code length; -1 for a row not read.
    void ReadLayoutRows(int (&layout)[4]);
    // Adds a combo row whose items carry the values 0, 1, ... with the given texts.
    void AddComboRow(int rowId, const char16_t* caption, const char16_t* const* texts, int count,
                     int currentValue);

    Plugin::IPropertyListView* view_ = nullptr; // the host's, kept without a reference
    CImportSettings settings_;
};
