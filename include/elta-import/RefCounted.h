// Reference counting and enumeration.
#pragma once

#include "PluginTypes.h"

namespace Plugin {

// The plug-in object's count may change from any thread at once; the module's combo items count
// plainly and stay on the thread of the settings page.
class IRefCounted {
public:
    // Adds one reference. The plug-in object: any thread; other objects: the thread that uses them.
    virtual void AddRef() = 0;
    // Drops one reference; true when this call destroyed the object (do not touch it afterwards).
    // False only says the caller may no longer use it. Threads as for AddRef.
    virtual bool Release() = 0;
};

// Forward-only cursor over a sequence owned by whoever hands it out; not reference counted. Valid
// during the call it is handed to, and used only on that call's thread.
template <class T> class IEnumerator {
public:
    // True while GetCurrent yields a valid element. On the thread of the call it was handed to.
    virtual bool HasCurrent() = 0;
    // Advances by one; no effect at the end. On the thread of the call it was handed to.
    virtual void MoveNext() = 0;
    // The current element; valid only while HasCurrent is true. No reference is added; the element
    // stays the enumerator owner's. On the thread of the call it was handed to.
    virtual T GetCurrent() = 0;
    // Back to the first element. On the thread of the call it was handed to.
    virtual void Reset() = 0;
};

} // namespace Plugin
