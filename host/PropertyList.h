// The host's settings page (a property list) and the plug-in's controller of it.
#pragma once

#include "RefCounted.h"

namespace Plugin {

// One choice of a combo row.
class IComboItem : public IRefCounted {
public:
    virtual int GetValue() = 0;
    // New host string; the caller frees it.
    virtual HostString GetText() = 0;
};

// Implemented by the host; not reference counted. Text arguments are owned by the caller and valid
// during the call.
class IPropertyListView {
public:
    virtual void AddGroup(const WChar* caption) = 0;
    virtual void AddEditRow(int rowId, bool flag, const WChar* caption, const WChar* valueText) = 0;
    // /*in*/ items: valid during the call only; the host AddRefs any item it keeps.
    virtual bool AddComboRow(int rowId, bool flag, const WChar* caption, IEnumerator<IComboItem*>* items,
                             int currentValue) = 0;
    virtual void EnableRow(int rowId, bool enabled) = 0;
    // /*out*/ text: a new host string with the row's current text; the caller frees it.
    virtual void GetRowText(int rowId, HostString* text) = 0;
    virtual void Reserved5() = 0; // never called by a plug-in
    // /*out*/ value: the value of the selected item.
    virtual void GetComboValue(int rowId, int* value) = 0;
    virtual void Reserved7() = 0; // never called by a plug-in
    virtual void ShowMessage(const WChar* message, const WChar* caption) = 0;
    virtual void ShowPreview(bool show) = 0;
    virtual void SetPreviewText(const WChar* text) = 0;
};

// Implemented by the plug-in; not reference counted: it lives as long as the plug-in object. Its
// operations come one at a time, from the thread that shows the page; imports through the same
// object may run meanwhile, except during Apply.
class IPropertyListViewController {
public:
    // Fills the view; the view is kept without a reference. May overlap ImportFiles.
    virtual void Initialize(IPropertyListView* view) = 0;
    // False when the row's new value was refused (a message has been shown). May overlap ImportFiles.
    virtual bool OnValueChanged(int rowId) = 0;
    // False when the page must not be accepted (a message has been shown). May overlap ImportFiles.
    virtual bool Validate() = 0;
    // Takes the page's values into the plug-in's settings: not while ImportFiles or SaveSettings
    // runs on this object.
    virtual void Apply() = 0;
    virtual void Notify(int notification) = 0;
};

} // namespace Plugin
