#include "Rec500Separators.h"
#include "TextSearch.h"

#include <string>

namespace rec500 {
namespace {

static_assert(kFieldKindCount <= 32, "a kind is a bit of a 32-bit mask");

// The identifiers by their first two characters. Each character that occurs in an identifier has a
// class of its own, every other character class 0, so that a pair of classes gives, in one look-up,
// the identifiers that can start at a place: the one-character ones by their character alone, the
// others by both, and those of three or more characters ("ADR", "None") still to be compared beyond
// the second character.
constexpr unsigned kClassCount = 32;

struct CPairTable {
    std::uint8_t classOf[128] = {};
    std::uint32_t kinds[kClassCount][kClassCount] = {};
    std::uint32_t longer = 0; // the identifiers of more than two characters
    std::uint32_t all = 0;
    char16_t lowest = 127; // the lowest first character
    CPairTable() {
        unsigned classes = 1;
        for (const char16_t* token : kFieldTokens)
            for (const char16_t* c = token; *c != 0; ++c)
                if (classOf[*c] == 0 && classes < kClassCount) // a test holds the list to the table
                    classOf[*c] = static_cast<std::uint8_t>(classes++);
        for (unsigned kind = 0; kind < kFieldKindCount; ++kind) {
            const std::u16string_view token = kFieldTokens[kind];
            const std::uint32_t bit = std::uint32_t{1} << kind;
            all |= bit;
            lowest = std::min(lowest, token[0]);
            const unsigned a = classOf[token[0]];
            if (token.size() == 1) {
                for (unsigned b = 0; b < kClassCount; ++b)
                    kinds[a][b] |= bit;
                continue;
            }
            kinds[a][classOf[token[1]]] |= bit;
            if (token.size() > 2)
                longer |= bit;
        }
    }
};

const CPairTable kPairs;

} // namespace

std::uint32_t FindFirstOccurrences(std::u16string_view text, std::size_t (&first)[kFieldKindCount]) {
    const char16_t* const data = text.data();
    const std::size_t size = text.size();
    std::uint32_t found = 0;
    // Any place may be visited: a character that starts no identifier finds an empty entry.
    const auto visit = [&](std::size_t i) ELTA_ALWAYS_INLINE {
        const char16_t c = data[i];
        const char16_t next = i + 1 < size ? data[i + 1] : u'\0';
        const unsigned a = c < 128 ? unsigned{kPairs.classOf[c]} : 0u;
        const unsigned b = next < 128 ? unsigned{kPairs.classOf[next]} : 0u;
        std::uint32_t fresh = kPairs.kinds[a][b] & ~found;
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
        found |= fresh;
        for (; fresh != 0; fresh &= fresh - 1)
            first[text_search::LowestBit(fresh)] = i;
    };
    std::size_t i = 0;
#ifdef ELTA_TEXT_SSE2
    // Most of a line is digits, points and spaces, below every first character: eight characters at
    // a time, only those at or above the lowest first character are visited.
    if (size >= 8) {
        const __m128i below = _mm_set1_epi16(static_cast<short>(kPairs.lowest - 1));
        const auto visitAbove = [&](std::size_t at, unsigned fresh) ELTA_ALWAYS_INLINE {
            const __m128i chunk = text_search::Load8(data + at);
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi16(chunk, below))) & fresh;
            for (; mask != 0; mask &= mask - 1)
                visit(at + text_search::LowestBit(mask) / 2);
        };
        for (; i + 8 <= size; i += 8)
            visitAbove(i, 0x5555u);
        if (i < size) // the last eight characters, of which only those from i on are new
            visitAbove(size - 8, 0x5555u << (2 * (i - (size - 8))) & 0x5555u);
        return found;
    }
#endif
    for (; i < size; ++i)
        visit(i);
    return found;
}

} // namespace rec500
