// Text of a host: UTF-8 <-> UTF-16, file names for the module, and the host strings handed across
// the module boundary.
#pragma once

#include <elta-import/PluginTypes.h>

#include <memory>
#include <string>
#include <string_view>

namespace hostkit {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// A file name of the platform for the module: UTF-8 as UTF-16, and every byte that is not part of
// valid UTF-8 as the lone surrogate U+DC00 + byte (U+DC80 to U+DCFF), which the module's file layer
// turns back into the byte. Any name goes across unchanged.
std::u16string FileNameToUtf16(std::string_view name);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The same into a buffer of the caller, which keeps its capacity; nullptr gives an empty text.
void AssignUtf8(std::string& out, std::u16string_view text);
void AssignUtf8(std::string& out, const Plugin::WChar* text);
// A NUL-terminated wide text of the module; nullptr gives an empty text.
std::string ToUtf8(const Plugin::WChar* text);

// Host strings laid out as a BSTR: a 32-bit byte count before the first character. On Windows
// SysAllocStringLen and SysFreeString; elsewhere malloc of 4 + bytes + 2 and free, as the module does,
// so either side frees what the other allocated. AllocHostString throws std::bad_alloc when memory
// runs out; FreeHostString takes nullptr.
Plugin::HostString AllocHostString(std::u16string_view text);
void FreeHostString(Plugin::HostString text) noexcept;

struct HostStringDeleter {
    void operator()(Plugin::WChar* text) const noexcept { FreeHostString(text); }
};
// Owns a host string returned by the module (or made for it and not yet handed over).
using UniqueHostString = std::unique_ptr<Plugin::WChar, HostStringDeleter>;

// Takes over a host string returned by the module and gives its text as UTF-8.
std::string TakeHostString(Plugin::HostString text);

// Length of the valid UTF-8 sequence that begins at text[i] (1 for ASCII), 0 when there is none:
// overlong forms, surrogates and code points beyond U+10FFFF are not valid.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

// Number of characters (code points) of a UTF-8 text, for aligning columns.
std::size_t DisplayWidth(std::string_view text);

} // namespace hostkit
