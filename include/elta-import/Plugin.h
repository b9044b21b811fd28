// The plug-in object and the module's entry point.
#pragma once

#include "ImportTarget.h"
#include "PropertyList.h"
#include "Settings.h"

namespace Plugin {

// Threads: "any thread" operations may run on several threads at once, on one object too; the
// others say what they may overlap with. Different plug-in objects share nothing.
class IPlugin : public IRefCounted {
public:
    // For 0, 1 or 2: this object with one more reference; otherwise nullptr. Any thread.
    virtual IRefCounted* QueryInterface(int interfaceNumber) = 0;
    // New host string; the caller frees it. Any thread.
    virtual HostString GetName() = 0;
    // The module's identifier, also the section of its stored settings. Any thread.
    virtual GUID GetId() = 0;
    // Always 2. Any thread.
    virtual int GetPluginType() = 0;
    // /*in*/ reader: the host's, not null, used during the call only; an absent key keeps its default.
    // Replaces the settings: only while no other operation of this object but AddRef, Release and
    // the identity operations runs.
    virtual void LoadSettings(ISettingsReader* reader) = 0;
    // /*in*/ writer: the host's, not null, used during the call only; gets every setting.
    // Reads the settings: may overlap ImportFiles and itself, not LoadSettings or the page's Apply.
    virtual void SaveSettings(ISettingsWriter* writer) = 0;
    // The same pointer on every call; no reference is added: hold the plug-in while using it. Any
    // thread.
    virtual IPropertyListViewController* GetPropertyListViewController() = 0;
};

class IFileImportPlugin : public IPlugin {
public:
    // New host string; the caller frees it. Any thread.
    virtual HostString GetFileFilter() = 0;
    // New host string; the caller frees it. Any thread.
    virtual HostString GetFormatName() = 0;
};

class IGroundBasedMIP : public IFileImportPlugin {
public:
    // /*in*/ fileNames, target: the host's, not null, used during the call only (a null name reads as
    // empty). A file that cannot be opened gets a message; a layout whose end lies beyond 32 bits
    // ends the import with an HRESULT error, thrown as a std::exception.
    // Imports every file the enumerator yields into the target, in order. Several threads may import
    // through one object at once, each with its own enumerator and target; not while LoadSettings
    // or the page's Apply runs.
    virtual void ImportFiles(IEnumerator<const WChar*>* fileNames, IImportTarget* target) = 0;
};

} // namespace Plugin

// The module's only export: a new plug-in object with one reference, owned by the caller. Any thread.
// nullptr when no memory is left for it.
extern "C" Plugin::IGroundBasedMIP* CreatePlugin();
