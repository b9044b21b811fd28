// What the M5 point handling asks of the rest of a line, found in one pass instead of a search per
// text: the letters by compares sixteen characters at a time, the places of '|' from the same compares,
// and the texts that start with '|' looked at where those stand.
#pragma once

#include "TextSearch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

enum EPointRestText : unsigned {
    kRestX,
    kRestN,
    kRestY,
    kRestE,
    kRestDm, // "|dm"
    kRestND, // "|nD"
    kRestIh, // "|ih"
    kRestOm, // "|Om"
    kRestS,  // "|s"
    kRestTextCount
};

class CPointRestScan {
public:
    CPointRestScan() = default;
    explicit CPointRestScan(std::u16string_view rest) : found_(Scan(rest.data(), rest.size())) {}

    bool Has(EPointRestText text) const { return (found_ >> text & 1u) != 0; }

private:
    static constexpr unsigned Bit(EPointRestText text) { return 1u << text; }

    // The texts that start with the '|' at data[at]. Most bars start none: the character after them is
    // first tested against the five that can follow, as bits from '@' on.
    static unsigned AfterBar(const char16_t* data, std::size_t size, std::size_t at) {
        if (at + 1 >= size)
            return 0;
        const char16_t first = data[at + 1];
        constexpr std::uint64_t kFirsts =
            std::uint64_t{1} << (u'O' - u'@') | std::uint64_t{1} << (u'd' - u'@') |
            std::uint64_t{1} << (u'i' - u'@') | std::uint64_t{1} << (u'n' - u'@') |
            std::uint64_t{1} << (u's' - u'@');
        const unsigned index = static_cast<unsigned>(first) - u'@';
        if (index >= 64 || (kFirsts >> index & 1u) == 0)
            return 0;
        if (first == u's')
            return Bit(kRestS);
        if (at + 2 >= size)
            return 0;
        const char16_t second = data[at + 2];
        switch (first) {
        case u'd':
            return second == u'm' ? Bit(kRestDm) : 0;
        case u'n':
            return second == u'D' ? Bit(kRestND) : 0;
        case u'i':
            return second == u'h' ? Bit(kRestIh) : 0;
        default: // 'O'
            return second == u'm' ? Bit(kRestOm) : 0;
        }
    }

    static unsigned Scan(const char16_t* data, std::size_t size) {
#ifdef ELTA_SIMD_SSE2
        if (size >= 8)
            return ScanVectors(data, size);
#endif
        unsigned found = 0;
        for (std::size_t i = 0; i < size; ++i) {
            switch (data[i]) {
            case u'X':
                found |= Bit(kRestX);
                break;
            case u'N':
                found |= Bit(kRestN);
                break;
            case u'Y':
                found |= Bit(kRestY);
                break;
            case u'E':
                found |= Bit(kRestE);
                break;
            case u'|':
                found |= AfterBar(data, size, i);
                break;
            default:
                break;
            }
        }
        return found;
    }

#ifdef ELTA_SIMD_SSE2
    // For at least eight characters. Two blocks of eight are narrowed into sixteen bytes with unsigned
    // saturation, so that one byte compare looks at sixteen characters: a character beyond one byte
    // becomes 0 or 255, which no character looked for is.
    static unsigned ScanVectors(const char16_t* data, std::size_t size) {
        const __m128i x = _mm_set1_epi8('X');
        const __m128i n = _mm_set1_epi8('N');
        const __m128i y = _mm_set1_epi8('Y');
        const __m128i e = _mm_set1_epi8('E');
        const __m128i bar = _mm_set1_epi8('|');
        const __m128i small = _mm_set1_epi8('a' - 1); // signed: the narrowed 128 to 255 lie below
        const __m128i capitalO = _mm_set1_epi8('O');
        __m128i seenX = _mm_setzero_si128();
        __m128i seenN = seenX;
        __m128i seenY = seenX;
        __m128i seenE = seenX;
        unsigned found = 0;
        // Bit j of the bar mask is data[low + j] for j below 8, else data[high + j - 8]. fresh masks off
        // the bars an earlier block has looked at already; letters seen twice change nothing.
        const auto look = [&](std::size_t low, std::size_t high, unsigned fresh) ELTA_ALWAYS_INLINE {
            const __m128i chars =
                _mm_packus_epi16(text_search::Load8(data + low), text_search::Load8(data + high));
            seenX = _mm_or_si128(seenX, _mm_cmpeq_epi8(chars, x));
            seenN = _mm_or_si128(seenN, _mm_cmpeq_epi8(chars, n));
            seenY = _mm_or_si128(seenY, _mm_cmpeq_epi8(chars, y));
            seenE = _mm_or_si128(seenE, _mm_cmpeq_epi8(chars, e));
            unsigned bars = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, bar))) & fresh;
            if (bars == 0)
                return;
            // A bar starts a text only before a small letter or an 'O'; the last of each eight is kept, as
            // the character after it may lie in another block.
            const unsigned starts = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpgt_epi8(chars, small), _mm_cmpeq_epi8(chars, capitalO))));
            bars &= starts >> 1 | 0x8080u;
            const std::size_t gap = high - low - 8; // 0 where the two blocks adjoin
            for (; bars != 0; bars &= bars - 1) {
                const unsigned j = text_search::LowestBit(bars);
                found |= AfterBar(data, size, low + j + (j >= 8 ? gap : 0));
            }
        };
        std::size_t i = 0;
        for (; i + 16 <= size; i += 16)
            look(i, i + 8, 0xFFFFu);
        if (i < size) {
            if (size >= 16) // the last sixteen, of which those from i on are new
                look(size - 16, size - 8, 0xFFFFu << (16 - (size - i)) & 0xFFFFu);
            else // the first eight and the last eight, of which those from 8 on are new
                look(0, size - 8, 0x00FFu | (0xFF00u << (16 - size) & 0xFF00u));
        }
        if (_mm_movemask_epi8(seenX) != 0)
            found |= Bit(kRestX);
        if (_mm_movemask_epi8(seenN) != 0)
            found |= Bit(kRestN);
        if (_mm_movemask_epi8(seenY) != 0)
            found |= Bit(kRestY);
        if (_mm_movemask_epi8(seenE) != 0)
            found |= Bit(kRestE);
        return found;
    }
#endif

    unsigned found_ = 0;
};
