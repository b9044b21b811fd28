// The host's settings page (a property list) and the plug-in's controller of it.
#pragma once

#include "RefCounted.h"

namespace Plugin {

// One choice of a combo row; implemented by the module and handed to the host during AddComboRow.
class IComboItem : public IRefCounted {
public:
    // The value the item stands for, as GetComboValue answers it. On the page's thread.
    virtual int GetValue() = 0;
    // New host string with the item's text; the caller frees it. On the page's thread.
    virtual HostString GetText() = 0;
};

// Implemented by the host; not reference counted. Text arguments are owned by the caller and valid
// during the call. The module calls it only from the controller's operations, on their thread.
class IPropertyListView {
public:
    // Starts a group of rows under the caption. During Initialize.
    virtual void AddGroup(const WChar* caption) = 0;
    // Adds a text row; flag is always true from the module. During Initialize.
    virtual void AddEditRow(int rowId, bool flag, const WChar* caption, const WChar* valueText) = 0;
    // Adds a choice row showing the item of currentValue; flag is always true from the module.
    // /*in*/ items: valid during the call only; the host AddRefs any item it keeps. The module
    // ignores the answer. During Initialize.
    virtual bool AddComboRow(int rowId, bool flag, const WChar* caption, IEnumerator<IComboItem*>* items,
                             int currentValue) = 0;
    // Enables or greys out a row. During Initialize and OnValueChanged.
    virtual void EnableRow(int rowId, bool enabled) = 0;
    // /*out*/ text: a new host string with the row's current text (null reads as no number); the
    // caller frees it. During Initialize, OnValueChanged, Validate and Apply.
    virtual void GetRowText(int rowId, HostString* text) = 0;
    virtual void Reserved5() = 0; // never called by a plug-in
    // /*out*/ value: the value of the selected item; the module presets it to 0. During Initialize,
    // OnValueChanged, Validate and Apply.
    virtual void GetComboValue(int rowId, int* value) = 0;
    virtual void Reserved7() = 0; // never called by a plug-in
    // Shows the message to the user under the caption; returns when it has been shown. During
    // OnValueChanged and Validate.
    virtual void ShowMessage(const WChar* message, const WChar* caption) = 0;
    // Shows or hides the preview text below the rows. During Initialize and OnValueChanged.
    virtual void ShowPreview(bool show) = 0;
    // Replaces the preview text. During Initialize and OnValueChanged.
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
    // Does nothing in this module. On the page's thread.
    virtual void Notify(int notification) = 0;
};

} // namespace Plugin
