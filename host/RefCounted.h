// Reference counting and enumeration.
#pragma once

#include "PluginTypes.h"

namespace Plugin {

// The plug-in object's count may change from any thread at once; the module's combo items count
// plainly and stay on the thread of the settings page.
class IRefCounted {
public:
    // Adds one reference.
    virtual void AddRef() = 0;
    // Drops one reference; true when this call destroyed the object (do not touch it afterwards).
    virtual bool Release() = 0;
};

// Forward-only cursor over a sequence owned by whoever hands it out; not reference counted.
template <class T> class IEnumerator {
public:
    // True while GetCurrent yields a valid element.
    virtual bool HasCurrent() = 0;
    // Advances by one; no effect at the end.
    virtual void MoveNext() = 0;
    // The current element; valid only while HasCurrent is true. No reference is added.
    virtual T GetCurrent() = 0;
    // Back to the first element.
    virtual void Reset() = 0;
};

} // namespace Plugin
