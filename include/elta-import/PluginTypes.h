// Basic types shared by the host and its plug-ins.
#pragma once

#include <cstdint>

namespace Plugin {

// One UTF-16 code unit on every platform.
using WChar = char16_t;

// Text returned across the interface: laid out as an OLE BSTR (32-bit byte count before the first
// character, NUL after the last). The receiver frees it with SysFreeString.
using HostString = WChar*;

// 16 bytes, little-endian fields, as the platform's GUID.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");

} // namespace Plugin
