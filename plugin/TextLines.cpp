#include "TextLines.h"

#ifndef _WIN32

#include "platform/Simd.h"

#include <algorithm>

namespace {

// LF bytes in text[0, size).
std::size_t CountLineFeeds(const char* text, std::size_t size) {
    std::size_t count = 0;
    std::size_t i = 0;
#ifdef ELTA_SIMD_SSE2
    // Each byte lane counts its LFs (a match compares as -1, subtracted); a round of four blocks adds
    // at most 4 to a lane, so after 63 rounds the lanes are summed before one could wrap past 255.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (size - i >= 64) {
        const std::size_t rounds = std::min<std::size_t>((size - i) / 64, 63);
        __m128i lanes = zero;
        for (std::size_t r = 0; r < rounds; ++r, i += 64) {
            const char* p = text + i;
            const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf);
            const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), lf);
            const __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), lf);
            const __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), lf);
            lanes = _mm_sub_epi8(lanes, a);
            lanes = _mm_sub_epi8(lanes, b);
            lanes = _mm_sub_epi8(lanes, c);
            lanes = _mm_sub_epi8(lanes, d);
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; i < size; ++i)
        count += text[i] == '\n' ? 1 : 0;
    return count;
}

} // namespace

std::size_t CountLines(const char* text, std::size_t size) {
    if (size == 0)
        return 0;
    return CountLineFeeds(text, size) + (text[size - 1] != '\n' ? 1 : 0);
}

CTextLines::CTextLines(const platform::CTextBytes& text)
    : next_(text.data()), end_(text.data() + text.size()), count_(CountLines(text.data(), text.size())),
      hasNul_(text.size() > 0 && std::memchr(text.data(), 0, text.size()) != nullptr) {
    static_assert(platform::kWidenSlack <= platform::CTextBytes::kPadding,
                  "the widening reads in the padding");
}

void CTextLines::Grow(std::size_t needed) {
    const std::size_t capacity = std::max(needed, 2 * capacity_);
    wide_.reset(new char16_t[capacity]);
    capacity_ = capacity;
}

#endif
