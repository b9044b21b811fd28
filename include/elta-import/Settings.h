// The host's persistent storage for plug-in settings.
#pragma once

#include "PluginTypes.h"

namespace Plugin {

class ISettingsReader { // not reference counted; owned by the host, valid during LoadSettings
public:
    // /*in*/ key: NUL-terminated, owned by the caller. Returns the stored value, or defaultValue
    // when the key is absent. Only during LoadSettings, on its thread.
    virtual int ReadInt(const WChar* key, int defaultValue) = 0;
};

class ISettingsWriter { // not reference counted; owned by the host, valid during SaveSettings
public:
    // /*in*/ key: NUL-terminated, owned by the caller. Stores value under key. Only during
    // SaveSettings, on its thread.
    virtual void WriteInt(const WChar* key, int value) = 0;
};

} // namespace Plugin
