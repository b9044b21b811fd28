// The plug-in object and the module's entry point.
#pragma once

#include "ImportTarget.h"
#include "PropertyList.h"
#include "Settings.h"

namespace Plugin {

class IPlugin : public IRefCounted {
public:
    // For 0, 1 or 2: this object with one more reference; otherwise nullptr.
    virtual IRefCounted* QueryInterface(int interfaceNumber) = 0;
    // New host string; the caller frees it.
    virtual HostString GetName() = 0;
    virtual GUID GetId() = 0;
    virtual int GetPluginType() = 0;
    virtual void LoadSettings(ISettingsReader* reader) = 0;
    virtual void SaveSettings(ISettingsWriter* writer) = 0;
    // The same pointer on every call; no reference is added: hold the plug-in while using it.
    virtual IPropertyListViewController* GetPropertyListViewController() = 0;
};

class IFileImportPlugin : public IPlugin {
public:
    // New host string; the caller frees it.
    virtual HostString GetFileFilter() = 0;
    // New host string; the caller frees it.
    virtual HostString GetFormatName() = 0;
};

class IGroundBasedMIP : public IFileImportPlugin {
public:
    // Imports every file the enumerator yields into the target, in order.
    virtual void ImportFiles(IEnumerator<const WChar*>* fileNames, IImportTarget* target) = 0;
};

} // namespace Plugin

// The module's only export: a new plug-in object with one reference, owned by the caller.
extern "C" Plugin::IGroundBasedMIP* CreatePlugin();
