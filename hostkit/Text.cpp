#include "Text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#ifdef _WIN32
#include <windows.h>

#include <oleauto.h>
#endif

namespace hostkit {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

} // namespace

namespace {

// invalid: what a byte that is not part of valid UTF-8 becomes.
enum class Invalid { Replace, Escape };

std::u16string DecodeUtf8(std::string_view text, Invalid invalid) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1FU;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0FU;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07U;
            minimum = 0x10000;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0U) != 0x80U)
                valid = false;
            else
                c = (c << 6) | (next & 0x3FU);
        }
        if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (valid) {
            AppendUtf16(out, c);
            i += length;
        } else {
            out += invalid == Invalid::Escape ? static_cast<char16_t>(0xDC00 + lead)
                                              : static_cast<char16_t>(kReplacement);
            ++i;
        }
    }
    return out;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) { return DecodeUtf8(text, Invalid::Replace); }

std::u16string FileNameToUtf16(std::string_view name) { return DecodeUtf8(name, Invalid::Escape); }

namespace {

// Appends text as UTF-8.
void AppendText(std::string& out, std::u16string_view text) {
    // ASCII, the usual text of a recording, goes across in blocks.
    char block[64];
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            block[used++] = static_cast<char>(c);
            if (used == sizeof block) {
                out.append(block, used);
                used = 0;
            }
            continue;
        }
        out.append(block, used);
        used = 0;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00U);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    out.append(block, used);
}

} // namespace

void AssignUtf8(std::string& out, std::u16string_view text) {
    out.clear();
    AppendText(out, text);
}

// The names and codes of a record arrive here, most of them a few ASCII characters: those are copied
// as they are read, without measuring the text first; from the first other character on, the rest
// goes through the general conversion.
void AssignUtf8(std::string& out, const Plugin::WChar* text) {
    out.clear();
    if (text == nullptr)
        return;
    const Plugin::WChar* p = text;
    for (; *p != 0 && *p < 0x80; ++p)
        out += static_cast<char>(*p);
    if (*p != 0)
        AppendText(out, std::u16string_view(p));
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    AssignUtf8(out, text);
    return out;
}

std::string ToUtf8(const Plugin::WChar* text) {
    return text == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(text));
}

Plugin::HostString AllocHostString(std::u16string_view text) {
    constexpr std::size_t kMaxChars = (std::numeric_limits<std::uint32_t>::max() - 6) / 2;
    if (text.size() > kMaxChars)
        throw std::bad_alloc();
#ifdef _WIN32
    BSTR made =
        ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    if (made == nullptr)
        throw std::bad_alloc();
    return reinterpret_cast<Plugin::HostString>(made);
#else
    const auto bytes = static_cast<std::uint32_t>(text.size() * 2);
    auto* block = static_cast<unsigned char*>(std::malloc(4 + std::size_t{bytes} + 2));
    if (block == nullptr)
        throw std::bad_alloc();
    std::memcpy(block, &bytes, 4);
    auto* chars = reinterpret_cast<Plugin::WChar*>(block + 4);
    if (!text.empty())
        std::memcpy(chars, text.data(), bytes);
    chars[text.size()] = u'\0';
    return chars;
#endif
}

void FreeHostString(Plugin::HostString text) noexcept {
#ifdef _WIN32
    ::SysFreeString(reinterpret_cast<BSTR>(text));
#else
    if (text != nullptr)
        std::free(reinterpret_cast<unsigned char*>(text) - 4);
#endif
}

std::string TakeHostString(Plugin::HostString text) {
    const UniqueHostString owner(text);
    return ToUtf8(text);
}

// The bytes that start a character: all but the continuation bytes, 10xxxxxx. The table measures
// every cell with this, so it counts those eight bytes at a time: a continuation byte has its top bit
// set and the one below it clear.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || i + length > text.size())
        return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0U) != 0x80U)
            return 0;
    return length;
}

std::size_t DisplayWidth(std::string_view text) {
    constexpr std::uint64_t kTopBits = 0x8080808080808080U;
    std::size_t continuations = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        const std::uint64_t marks = word & ~(word << 1) & kTopBits;
        // A one at the bottom of each marked byte; the product sums them into the top byte.
        continuations += static_cast<std::size_t>(((marks >> 7) * 0x0101010101010101U) >> 56);
    }
    // Short texts, the cells of numbers, four bytes at a time the same way.
    for (; i + 4 <= text.size(); i += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, text.data() + i, 4);
        const std::uint32_t marks = word & ~(word << 1) & 0x80808080U;
        continuations += static_cast<std::size_t>(((marks >> 7) * 0x01010101U) >> 24);
    }
    for (; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) == 0x80U)
            ++continuations;
    return text.size() - continuations;
}

} // namespace hostkit
