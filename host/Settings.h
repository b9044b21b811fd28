// The host's persistent storage for plug-in settings.
#pragma once

#include "PluginTypes.h"

namespace Plugin {

class ISettingsReader { // not reference counted
public:
    // /*in*/ key: NUL-terminated, owned by the caller. Returns the stored value, or defaultValue
    // when the key is absent.
    virtual int ReadInt(const WChar* key, int defaultValue) = 0;
};

class ISettingsWriter { // not reference counted
public:
    // /*in*/ key: NUL-terminated, owned by the caller.
    virtual void WriteInt(const WChar* key, int value) = 0;
};

} // namespace Plugin
