// Searches in wide text, eight characters at a time where the processor has the instructions for it.
// Every parser cuts its lines with these, so they are inline and work on plain ranges.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/Simd.h"

namespace text_search {

constexpr std::size_t npos = std::u16string_view::npos;

using simd::HighestBit;
using simd::LowestBit;
#ifdef ELTA_SIMD_SSE2
using simd::Load8;
using simd::MatchMask;
#endif

// The index of the first c in data[from, size), or npos.
inline std::size_t FindChar(const char16_t* data, std::size_t from, std::size_t size, char16_t c) {
    if (from >= size)
        return npos;
    std::size_t i = from;
#ifdef ELTA_SIMD_SSE2
    if (size - from >= 8) {
        const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
        // Sixteen characters a round while they last: one test for both halves.
        for (; i + 16 <= size; i += 16) {
            const __m128i low = _mm_cmpeq_epi16(Load8(data + i), needle);
            const __m128i high = _mm_cmpeq_epi16(Load8(data + i + 8), needle);
            if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
                if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(low)))
                    return i + LowestBit(mask) / 2;
                return i + 8 + LowestBit(static_cast<unsigned>(_mm_movemask_epi8(high))) / 2;
            }
        }
        for (; i + 8 <= size; i += 8)
            if (const unsigned mask = MatchMask(data + i, needle))
                return i + LowestBit(mask) / 2;
        if (i == size)
            return npos;
        // The last eight characters: those of them before i hold no c, as the loop has seen.
        const std::size_t start = size - 8;
        const unsigned mask = MatchMask(data + start, needle);
        return mask != 0 ? start + LowestBit(mask) / 2 : npos;
    }
#endif
    for (; i < size; ++i)
        if (data[i] == c)
            return i;
    return npos;
}

// The index of the last c in data[from, end), or npos.
inline std::size_t FindLastChar(const char16_t* data, std::size_t from, std::size_t end, char16_t c) {
    std::size_t i = end;
#ifdef ELTA_SIMD_SSE2
    if (end >= from + 8) {
        const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
        for (; i >= from + 8; i -= 8)
            if (const unsigned mask = MatchMask(data + i - 8, needle))
                return i - 8 + HighestBit(mask) / 2;
        if (i == from)
            return npos;
        // The first eight characters: those of them at i or later hold no c, as the loop has seen.
        const unsigned mask = MatchMask(data + from, needle);
        return mask != 0 ? from + HighestBit(mask) / 2 : npos;
    }
#endif
    while (i > from)
        if (data[--i] == c)
            return i;
    return npos;
}

// Moves end back, then begin forward, over spaces at the ends of data[begin, end), in whole blocks of
// eight with SSE2 (without it, not at all): each stops at a character other than a space or with fewer
// than eight left between them, so the caller trims what remains one character at a time.
inline void SkipSpaces(const char16_t* data, std::size_t& begin, std::size_t& end) {
#ifdef ELTA_SIMD_SSE2
    const __m128i space = _mm_set1_epi16(u' ');
    while (end - begin >= 8) {
        const unsigned others = ~MatchMask(data + end - 8, space) & 0xFFFFu;
        if (others == 0) {
            end -= 8;
            continue;
        }
        end = end - 8 + HighestBit(others) / 2 + 1;
        break;
    }
    while (end - begin >= 8) {
        const unsigned others = ~MatchMask(data + begin, space) & 0xFFFFu;
        if (others == 0) {
            begin += 8;
            continue;
        }
        begin += LowestBit(others) / 2;
        break;
    }
#else
    (void)data;
    (void)begin;
    (void)end;
#endif
}

// has[k]: whether chars[k] occurs in data[0, size); one pass for all of them. Inline where it is
// called, so that characters known there are not spread into vectors on every call.
template <std::size_t N>
ELTA_ALWAYS_INLINE inline void FindEach(const char16_t* data, std::size_t size, const char16_t (&chars)[N],
                                        bool (&has)[N]) {
    unsigned present = 0;
    std::size_t i = 0;
#ifdef ELTA_SIMD_SSE2
    if (size >= 8) {
        __m128i needles[N];
        __m128i seen[N];
        ELTA_UNROLL
        for (std::size_t k = 0; k < N; ++k) {
            needles[k] = _mm_set1_epi16(static_cast<short>(chars[k]));
            seen[k] = _mm_setzero_si128();
        }
        const auto look = [&](const char16_t* at) ELTA_ALWAYS_INLINE {
            const __m128i chunk = Load8(at);
            ELTA_UNROLL
            for (std::size_t k = 0; k < N; ++k)
                seen[k] = _mm_or_si128(seen[k], _mm_cmpeq_epi16(chunk, needles[k]));
        };
        for (; i + 8 <= size; i += 8)
            look(data + i);
        if (i < size)
            look(data + size - 8); // overlaps characters already seen, which changes nothing
        ELTA_UNROLL
        for (std::size_t k = 0; k < N; ++k)
            if (_mm_movemask_epi8(seen[k]) != 0)
                present |= 1u << k;
        i = size;
    }
#endif
    for (; i < size; ++i) {
        ELTA_UNROLL
        for (std::size_t k = 0; k < N; ++k)
            if (data[i] == chars[k])
                present |= 1u << k;
    }
    for (std::size_t k = 0; k < N; ++k)
        has[k] = (present >> k & 1u) != 0;
}

// Calls visit(i) for every i in [0, size) with data[i] >= lowest, and for some others, in increasing
// order and each at most once, for as long as more() holds: a vector at a time, only the characters at
// or above lowest are handed on (without the instructions, every character is).
template <class Visit, class More>
inline void VisitAtOrAbove(const char16_t* data, std::size_t size, char16_t lowest, Visit visit, More more) {
    std::size_t i = 0;
#ifdef ELTA_SIMD_SSE2
    // Sixteen, then eight characters at a time.
    const __m128i below = _mm_set1_epi16(static_cast<short>(lowest - 1));
    for (; i + 16 <= size && more(); i += 16) { // one bit per character
        const __m128i low = _mm_cmpgt_epi16(Load8(data + i), below);
        const __m128i high = _mm_cmpgt_epi16(Load8(data + i + 8), below);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        for (; mask != 0; mask &= mask - 1)
            visit(i + LowestBit(mask));
    }
    for (; i + 8 <= size && more(); i += 8) {
        const __m128i chunk = Load8(data + i);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(chunk, below))) & 0x5555u;
        for (; mask != 0; mask &= mask - 1)
            visit(i + LowestBit(mask) / 2);
    }
    if (i < size && size >= 8 && more()) {
        // The last eight characters, of which only those from i on are new.
        const std::size_t start = size - 8;
        const __m128i chunk = Load8(data + start);
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(chunk, below))) & 0x5555u;
        mask &= ~((1u << (2 * (i - start))) - 1u);
        for (; mask != 0; mask &= mask - 1)
            visit(start + LowestBit(mask) / 2);
        i = size;
    }
#else
    (void)data;
    (void)lowest;
#endif
    for (; i < size && more(); ++i)
        visit(i);
}

// The start of the first occurrence of needle (case-sensitive) in text, or npos; 0 for an empty needle.
inline std::size_t FindText(std::u16string_view text, std::u16string_view needle) {
    if (needle.empty())
        return 0;
    if (needle.size() > text.size())
        return npos;
    // The candidates are found by the needle's second character, which in these texts is rarer than
    // the first ('|' or a capital); they come in order, so the first match is the first occurrence.
    const std::size_t anchor = needle.size() >= 2 ? 1 : 0;
    const std::size_t lastStart = text.size() - needle.size();
    const char16_t* const data = text.data();
    const std::size_t end = lastStart + anchor + 1; // no candidate anchor lies at or beyond this
    for (std::size_t at = FindChar(data, anchor, end, needle[anchor]); at != npos;
         at = FindChar(data, at + 1, end, needle[anchor]))
        if (text.compare(at - anchor, needle.size(), needle) == 0)
            return at - anchor;
    return npos;
}

// The start of the last occurrence of needle (case-sensitive) in text, or npos; the size of text for
// an empty needle.
inline std::size_t FindLastText(std::u16string_view text, std::u16string_view needle) {
    if (needle.size() > text.size())
        return npos;
    if (needle.empty())
        return text.size();
    const std::size_t anchor = needle.size() >= 2 ? 1 : 0;
    const std::size_t lastStart = text.size() - needle.size();
    const char16_t* const data = text.data();
    for (std::size_t end = lastStart + anchor + 1;;) {
        const std::size_t at = FindLastChar(data, anchor, end, needle[anchor]);
        if (at == npos)
            return npos;
        if (text.compare(at - anchor, needle.size(), needle) == 0)
            return at - anchor;
        end = at;
    }
}

} // namespace text_search
