#include "HostString.h"

#ifdef _WIN32
#include <windows.h>

#include <oleauto.h>
#else
#include <cstdlib>
#include <cstring>
#endif

namespace platform {

#ifdef _WIN32

static_assert(sizeof(wchar_t) == sizeof(Plugin::WChar), "UTF-16 wchar_t expected");

Plugin::HostString SysAllocString(const Plugin::WChar* text) noexcept {
    return reinterpret_cast<Plugin::HostString>(::SysAllocString(reinterpret_cast<const wchar_t*>(text)));
}

void SysFreeString(Plugin::HostString text) noexcept { ::SysFreeString(reinterpret_cast<BSTR>(text)); }

std::uint32_t SysStringLen(Plugin::HostString text) noexcept {
    return ::SysStringLen(reinterpret_cast<BSTR>(text));
}

#else

namespace {
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
}

Plugin::HostString SysAllocString(const Plugin::WChar* text) noexcept {
    if (text == nullptr)
        return nullptr;
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    // The byte count must fit the 32-bit prefix.
    if (length > (0xFFFFFFFFU - kPrefix - 2) / 2)
        return nullptr;
    const std::size_t bytes = length * sizeof(Plugin::WChar);
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(Plugin::WChar)));
    if (block == nullptr)
        return nullptr;
    const auto count = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &count, kPrefix);
    std::memcpy(block + kPrefix, text, bytes);
    std::memset(block + kPrefix + bytes, 0, sizeof(Plugin::WChar));
    return reinterpret_cast<Plugin::HostString>(block + kPrefix);
}

void SysFreeString(Plugin::HostString text) noexcept {
    if (text != nullptr)
        std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

std::uint32_t SysStringLen(Plugin::HostString text) noexcept {
    if (text == nullptr)
        return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - kPrefix, kPrefix);
    return bytes / sizeof(Plugin::WChar);
}

#endif

} // namespace platform
