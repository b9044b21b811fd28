#include "Rec500Separators.h"
#include "TextSearch.h"

#include <algorithm>
#include <string>

namespace rec500 {
namespace {

static_assert(kFieldKindCount < 32, "a kind is a bit of a 32-bit mask, and bit 31 stands for '|'");

// The identifiers by their first two characters. Each character that occurs in an identifier has a
// class of its own, every other character class 0, so that a first character and the class of the
// one after it give, in one look-up, the identifiers that can start at a place: the one-character
// ones by their character alone, the others by both, and those of three or more characters ("ADR",
// "None") still to be compared beyond the second character.
constexpr unsigned kClassCount = 32;
constexpr std::uint32_t kAllKinds = (std::uint32_t{1} << (kFieldKindCount - 1) << 1) - 1;
// A '|' is looked for as if it were one more identifier of one character, so that the pass tells
// whether the line holds one at no cost of its own; it has no first occurrence to record.
constexpr std::uint32_t kBar = std::uint32_t{1} << 31;

struct CPairTable {
    // By every character, so that the one after a first character is classed without a range check.
    std::uint8_t classOf[0x10000] = {};
    std::uint32_t kinds[128][kClassCount] = {};
    std::uint32_t longer = 0; // the identifiers of more than two characters
    char16_t lowest = 127;    // the lowest first character
    CPairTable() {
        unsigned classes = 1;
        for (const char16_t* token : kFieldTokens)
            for (const char16_t* c = token; *c != 0; ++c)
                if (classOf[*c] == 0 && classes < kClassCount) // a test holds the list to the table
                    classOf[*c] = static_cast<std::uint8_t>(classes++);
        for (unsigned kind = 0; kind < kFieldKindCount; ++kind) {
            const std::u16string_view token = kFieldTokens[kind];
            const std::uint32_t bit = std::uint32_t{1} << kind;
            lowest = std::min(lowest, token[0]);
            if (token.size() == 1) {
                for (unsigned b = 0; b < kClassCount; ++b)
                    kinds[token[0]][b] |= bit;
                continue;
            }
            kinds[token[0]][classOf[token[1]]] |= bit;
            if (token.size() > 2)
                longer |= bit;
        }
        for (unsigned b = 0; b < kClassCount; ++b)
            kinds[u'|'][b] |= kBar;
        lowest = std::min(lowest, u'|');
    }
};

const CPairTable kPairs;

} // namespace

std::uint32_t FindFirstOccurrences(std::u16string_view text, std::size_t (&first)[kFieldKindCount],
                                   bool& barFound) {
    const char16_t* const data = text.data();
    const std::size_t size = text.size();
    std::uint32_t missing = ~std::uint32_t{0}; // the identifiers not found yet, one bit each
    // The identifiers not found yet that start at i, with c at i and next after it.
    const auto match = [&](std::size_t i, char16_t c, char16_t next) ELTA_ALWAYS_INLINE {
        if (c >= 128)
            return;
        const unsigned b = kPairs.classOf[next];
        std::uint32_t fresh = kPairs.kinds[c][b] & missing;
        if (fresh == 0)
            return;
        // Two characters match; the longer identifiers are compared on from the third.
        for (std::uint32_t open = fresh & kPairs.longer; open != 0; open &= open - 1) {
            const unsigned kind = text_search::LowestBit(open);
            const char16_t* const token = kFieldTokens[kind];
            std::size_t k = 2;
            while (token[k] != 0 && i + k < size && data[i + k] == token[k])
                ++k;
            if (token[k] != 0)
                fresh &= ~(std::uint32_t{1} << kind);
        }
        missing &= ~fresh;
        for (fresh &= kAllKinds; fresh != 0; fresh &= fresh - 1)
            first[text_search::LowestBit(fresh)] = i;
    };
    const auto nextAfter = [&](std::size_t i) { return i + 1 < size ? data[i + 1] : u'\0'; };
#ifdef ELTA_SIMD_SSE2
    // Most of a line is digits, points and spaces, below every first character: a vector at a time,
    // only the characters at or above the lowest one are looked at (those from 0x8000 on, negative
    // in the signed comparison, start no identifier either).
    if (size >= 8) {
        const __m128i below = _mm_set1_epi16(static_cast<short>(kPairs.lowest - 1));
        const auto inRange = [&](std::size_t at) ELTA_ALWAYS_INLINE {
            return _mm_cmpgt_epi16(text_search::Load8(data + at), below);
        };
        std::size_t i = 0;
        // Sixteen at a time, one bit a character, while the character after the last one is in the
        // text.
        for (; i + 16 < size; i += 16) {
            unsigned mask =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(inRange(i), inRange(i + 8))));
            for (; mask != 0; mask &= mask - 1) {
                const std::size_t at = i + text_search::LowestBit(mask);
                match(at, data[at], data[at + 1]);
            }
        }
        // Then eight at a time, the last eight overlapping those already looked at: only the
        // characters from i on are new.
        for (; i < size; i += 8) {
            const std::size_t start = std::min(i, size - 8);
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(inRange(start))) & 0x5555u;
            mask &= ~((1u << (2 * (i - start))) - 1u);
            for (; mask != 0; mask &= mask - 1) {
                const std::size_t at = start + text_search::LowestBit(mask) / 2;
                match(at, data[at], nextAfter(at));
            }
        }
        barFound = (missing & kBar) == 0;
        return ~missing & kAllKinds;
    }
#endif
    for (std::size_t i = 0; i < size; ++i)
        match(i, data[i], nextAfter(i));
    barFound = (missing & kBar) == 0;
    return ~missing & kAllKinds;
}

} // namespace rec500
