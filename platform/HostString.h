// Host strings: OLE BSTR layout, so that either side frees what the other allocated.
#pragma once

#include <elta-import/PluginTypes.h>

#include <cstdint>
#include <string>

namespace platform {

// A copy of text (NUL-terminated) as a new host string; nullptr when memory runs out.
// nullptr text gives nullptr, as the OLE function does.
Plugin::HostString SysAllocString(const Plugin::WChar* text) noexcept;
// Frees a host string made by either side; nullptr is allowed.
void SysFreeString(Plugin::HostString text) noexcept;
// Length in characters, read from the byte count before the text; 0 for nullptr.
std::uint32_t SysStringLen(Plugin::HostString text) noexcept;

inline Plugin::HostString SysAllocString(const std::u16string& text) noexcept {
    return SysAllocString(text.c_str());
}

// Owns one host string received from the other side and frees it exactly once.
class CHostString {
public:
    CHostString() = default;
    explicit CHostString(Plugin::HostString text) noexcept : text_(text) {}
    CHostString(const CHostString&) = delete;
    CHostString& operator=(const CHostString&) = delete;
    ~CHostString() { SysFreeString(text_); }

    // For out parameters: frees what is held and hands out the slot.
    Plugin::HostString* Receive() noexcept {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    Plugin::HostString Get() const noexcept { return text_; }
    std::u16string Str() const {
        return text_ ? std::u16string(text_, SysStringLen(text_)) : std::u16string();
    }

private:
    Plugin::HostString text_ = nullptr;
};

} // namespace platform
