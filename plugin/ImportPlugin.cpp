#include "ImportPlugin.h"

#include "platform/HostString.h"

namespace {

constexpr const char16_t* kPluginName = u"Elta R4, R5, Rec500, M5";
constexpr const char16_t* kFileFilter = u"*.dat;*.txt";
constexpr int kPluginType = 2;

// {CEAC78AB-DA3C-42FE-BE05-80F08A0ED090}
constexpr Plugin::GUID kPluginId = {
    0xCEAC78AB, 0xDA3C, 0x42FE, {0xBE, 0x05, 0x80, 0xF0, 0x8A, 0x0E, 0xD0, 0x90}};

} // namespace

Plugin::IRefCounted* CImportPluginImpl::QueryInterface(int interfaceNumber) {
    if (interfaceNumber < 0 || interfaceNumber > 2)
        return nullptr;
    AddRef();
    return static_cast<Plugin::IGroundBasedMIP*>(this);
}

Plugin::HostString CImportPluginImpl::GetName() { return platform::SysAllocString(kPluginName); }

Plugin::GUID CImportPluginImpl::GetId() { return kPluginId; }

int CImportPluginImpl::GetPluginType() { return kPluginType; }

void CImportPluginImpl::LoadSettings(Plugin::ISettingsReader* reader) { settings_.Load(reader); }

void CImportPluginImpl::SaveSettings(Plugin::ISettingsWriter* writer) { settings_.Save(writer); }

Plugin::IPropertyListViewController* CImportPluginImpl::GetPropertyListViewController() { return this; }

Plugin::HostString CImportPluginImpl::GetFileFilter() { return platform::SysAllocString(kFileFilter); }

Plugin::HostString CImportPluginImpl::GetFormatName() { return GetName(); }
