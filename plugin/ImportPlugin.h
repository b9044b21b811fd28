// The plug-in object: identity, settings, the settings-page controller and the file import.
#pragma once

#include "ImportSettings.h"
#include "RefCounted.h"

#include "host/Plugin.h"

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

    const CImportSettings& Settings() const { return settings_; }

private:
    void ImportFile(const std::u16string& fileName, Plugin::IImportTarget* target);

    // Settings page (SettingsPage.cpp).
    bool ReadRowNumber(int rowId, int& value);
    void UpdateRowStates();
    void UpdatePreview();
    int ReadPageType();
    void AddComboRow(int rowId, const std::u16string& caption, const char16_t* const* texts, int count,
                     int currentValue);

    Plugin::IPropertyListView* view_ = nullptr; // the host's, kept without a reference
    CImportSettings settings_;
};
