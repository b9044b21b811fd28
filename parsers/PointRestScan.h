// What the M5 point handling asks of the rest of a line, found in one pass instead of a search per
// text: the letters by comparing eight characters at a time, the texts that start with '|' or '_'
// at each of those characters.
#pragma once

#include "TextSearch.h"

#include <cstddef>
#include <string_view>

enum EPointRestText : unsigned {
    kRestX,
    kRestN,
    kRestY,
    kRestE,
    kRestUnderscoreN, // "_N"
    kRestUnderscoreE, // "_E"
    kRestDm,          // "|dm"
    kRestND,          // "|nD"
    kRestIh,          // "|ih"
    kRestOm,          // "|Om"
    kRestS,           // "|s"
    kRestTextCount
};

class CPointRestScan {
public:
    CPointRestScan() = default;
    explicit CPointRestScan(std::u16string_view rest) {
        const char16_t* const data = rest.data();
        const std::size_t size = rest.size();
        std::size_t i = 0;
#ifdef ELTA_TEXT_SSE2
        if (size >= 8) {
            const __m128i x = _mm_set1_epi16(u'X'), n = _mm_set1_epi16(u'N'), y = _mm_set1_epi16(u'Y'),
                          e = _mm_set1_epi16(u'E');
            const __m128i bar = _mm_set1_epi16(u'|'), underscore = _mm_set1_epi16(u'_');
            __m128i seenX = _mm_setzero_si128(), seenN = seenX, seenY = seenX, seenE = seenX;
            // One bit a character in fresh (the low one of its two): a last chunk overlaps characters
            // already looked at, and the bars and underscores among them are masked off there.
            const auto look = [&](std::size_t at, unsigned fresh) ELTA_ALWAYS_INLINE {
                const __m128i chunk = text_search::Load8(data + at);
                seenX = _mm_or_si128(seenX, _mm_cmpeq_epi16(chunk, x));
                seenN = _mm_or_si128(seenN, _mm_cmpeq_epi16(chunk, n));
                seenY = _mm_or_si128(seenY, _mm_cmpeq_epi16(chunk, y));
                seenE = _mm_or_si128(seenE, _mm_cmpeq_epi16(chunk, e));
                for (unsigned mask =
                         static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, bar))) & fresh;
                     mask != 0; mask &= mask - 1)
                    AfterBar(data, size, at + text_search::LowestBit(mask) / 2);
                for (unsigned mask =
                         static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, underscore))) & fresh;
                     mask != 0; mask &= mask - 1)
                    AfterUnderscore(data, size, at + text_search::LowestBit(mask) / 2);
            };
            for (; i + 8 <= size; i += 8)
                look(i, 0x5555u);
            if (i < size)
                look(size - 8, 0x5555u << (2 * (i - (size - 8))) & 0x5555u);
            has_[kRestX] = _mm_movemask_epi8(seenX) != 0;
            has_[kRestN] = _mm_movemask_epi8(seenN) != 0;
            has_[kRestY] = _mm_movemask_epi8(seenY) != 0;
            has_[kRestE] = _mm_movemask_epi8(seenE) != 0;
            return;
        }
#endif
        for (; i < size; ++i) {
            switch (data[i]) {
            case u'X':
                has_[kRestX] = true;
                break;
            case u'N':
                has_[kRestN] = true;
                break;
            case u'Y':
                has_[kRestY] = true;
                break;
            case u'E':
                has_[kRestE] = true;
                break;
            case u'|':
                AfterBar(data, size, i);
                break;
            case u'_':
                AfterUnderscore(data, size, i);
                break;
            default:
                break;
            }
        }
    }

    bool Has(EPointRestText text) const { return has_[text]; }

private:
    void AfterBar(const char16_t* data, std::size_t size, std::size_t at) {
        if (at + 1 >= size)
            return;
        const char16_t first = data[at + 1];
        if (first == u's') {
            has_[kRestS] = true;
            return;
        }
        if (at + 2 >= size)
            return;
        const char16_t second = data[at + 2];
        if (first == u'd' && second == u'm')
            has_[kRestDm] = true;
        else if (first == u'n' && second == u'D')
            has_[kRestND] = true;
        else if (first == u'i' && second == u'h')
            has_[kRestIh] = true;
        else if (first == u'O' && second == u'm')
            has_[kRestOm] = true;
    }
    void AfterUnderscore(const char16_t* data, std::size_t size, std::size_t at) {
        if (at + 1 >= size)
            return;
        if (data[at + 1] == u'N')
            has_[kRestUnderscoreN] = true;
        else if (data[at + 1] == u'E')
            has_[kRestUnderscoreE] = true;
    }

    bool has_[kRestTextCount] = {};
};
