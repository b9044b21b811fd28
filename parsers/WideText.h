// Text operations on wide text that every parser shares: the white-space test, the one trim, copies
// and substring tests.
#pragma once

#include "TextSearch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// White space outside ASCII as the wide-character classification counts it.
bool IsWideSpaceBeyondAscii(char16_t c);
// White space as the wide-character classification counts it.
inline bool IsWideSpace(char16_t c) {
    if (c <= u' ') // tab, line feed, vertical tab, form feed, carriage return and space, as bits
        return ((std::uint64_t{1} << 9 | std::uint64_t{1} << 10 | std::uint64_t{1} << 11 |
                 std::uint64_t{1} << 12 | std::uint64_t{1} << 13 | std::uint64_t{1} << 32) >>
                c) &
               1u;
    if (c < 0x80)
        return false;
    return IsWideSpaceBeyondAscii(c);
}

inline bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Narrows data[begin, end) to the part without white space at either end. Runs of spaces, as blank
// fields are made of, go a vector at a time; other white space and the last few characters one by one.
ELTA_ALWAYS_INLINE inline void TrimBounds(const char16_t* data, std::size_t& begin, std::size_t& end) {
    // Worked on in locals, which the compiler keeps in registers.
    std::size_t b = begin;
    std::size_t e = end;
    text_search::SkipSpaces(data, b, e);
    while (e > b && IsWideSpace(data[e - 1]))
        --e;
    while (b < e && IsWideSpace(data[b]))
        ++b;
    begin = b;
    end = e;
}

// Moves begin forward over white space at the start of data[begin, end): TrimBounds for a text that
// ends in none. Eight spaces at a time where the instructions are there, then one by one.
ELTA_ALWAYS_INLINE inline void TrimFront(const char16_t* data, std::size_t& begin, std::size_t end) {
    std::size_t b = begin;
#ifdef ELTA_SIMD_SSE2
    const __m128i space = _mm_set1_epi16(static_cast<short>(u' '));
    while (end - b >= 8) {
        const unsigned others = ~text_search::MatchMask(data + b, space) & 0xFFFFu;
        if (others != 0) {
            b += text_search::LowestBit(others) / 2;
            break;
        }
        b += 8;
    }
#endif
    while (b < end && IsWideSpace(data[b]))
        ++b;
    begin = b;
}

// Copies n characters between buffers that do not overlap. The texts the parsers copy into buffers of
// their own (names, codes, pieces of a line) are short: a few moves of fixed size cost less than the
// call of the library copy. No character outside either range is read or written.
ELTA_ALWAYS_INLINE inline void CopyChars(char16_t* out, const char16_t* in, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            std::memcpy(out + i, in + i, 8 * sizeof(char16_t));
        std::memcpy(out + n - 8, in + n - 8, 8 * sizeof(char16_t)); // overlaps the block before
    } else if (n >= 4) {
        std::memcpy(out, in, 4 * sizeof(char16_t));
        std::memcpy(out + n - 4, in + n - 4, 4 * sizeof(char16_t));
    } else if (n >= 2) {
        std::memcpy(out, in, 2 * sizeof(char16_t));
        std::memcpy(out + n - 2, in + n - 2, 2 * sizeof(char16_t));
    } else if (n == 1) {
        *out = *in;
    }
}

// Makes out a copy of data[0, n), which must not lie in out: the plain copy that the general
// assignment, which allows for overlap, is not.
inline void AssignText(std::u16string& out, const char16_t* data, std::size_t n) {
    out.clear();
    out.append(data, n);
}

// Removes white space at both ends of text, in place.
void TrimWide(std::u16string& text);

// Whether a and b are the same text: compared as bytes, without the ordering comparison that the
// equality of views makes of each character.
inline bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    const std::size_t bytes = a.size() * sizeof(char16_t);
    const char* const x = reinterpret_cast<const char*>(a.data());
    const char* const y = reinterpret_cast<const char*>(b.data());
    if (bytes >= 8 && bytes <= 16) {
        // A tag or a short text: its first and its last eight bytes, which overlap, at once.
        std::uint64_t words[4];
        std::memcpy(&words[0], x, 8);
        std::memcpy(&words[1], x + bytes - 8, 8);
        std::memcpy(&words[2], y, 8);
        std::memcpy(&words[3], y + bytes - 8, 8);
        return ((words[0] ^ words[2]) | (words[1] ^ words[3])) == 0;
    }
    return bytes == 0 || std::memcmp(x, y, bytes) == 0;
}

// Whether text contains needle (case-sensitive substring).
inline bool Contains(std::u16string_view text, std::u16string_view needle) {
    return text_search::FindText(text, needle) != text_search::npos;
}
