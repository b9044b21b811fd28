// The module's one seam to the processor: its vector instructions and the compiler's inlining hints.
// Every vector path of the module is written under ELTA_SIMD_SSE2 next to a scalar fallback that gives
// the same answers; building with ELTA_NO_SIMD (CMake: -DELTA_SIMD=OFF) compiles the fallbacks alone,
// as a processor without SSE2 or a browser build gets them.
#pragma once

#include <cstddef>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(ELTA_NO_SIMD)
#include <emmintrin.h>
#define ELTA_SIMD_SSE2 1
#endif
#ifdef _MSC_VER
#include <intrin.h>
#endif

// A function or lambda marked so stays in its caller, together with the vectors and registers it
// keeps; one marked ELTA_NOINLINE stays out of line, so that a rare path costs its caller nothing.
#if defined(__GNUC__)
#define ELTA_ALWAYS_INLINE __attribute__((always_inline))
#define ELTA_NOINLINE __attribute__((noinline))
#else
#define ELTA_ALWAYS_INLINE
#define ELTA_NOINLINE
#endif

// Loops over a handful of needles are unrolled, so that what each needle keeps stays in registers.
#if defined(__GNUC__) && !defined(__clang__)
#define ELTA_UNROLL _Pragma("GCC unroll 8")
#elif defined(__clang__)
#define ELTA_UNROLL _Pragma("unroll")
#else
#define ELTA_UNROLL
#endif

namespace simd {

// The index of the lowest set bit of a non-zero mask.
inline unsigned LowestBit(unsigned mask) {
#ifdef _MSC_VER
    unsigned long index = 0;
    _BitScanForward(&index, mask);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}

// The index of the highest set bit of a non-zero mask.
inline unsigned HighestBit(unsigned mask) {
#ifdef _MSC_VER
    unsigned long index = 0;
    _BitScanReverse(&index, mask);
    return static_cast<unsigned>(index);
#else
    return 31u - static_cast<unsigned>(__builtin_clz(mask));
#endif
}

#ifdef ELTA_SIMD_SSE2
// Eight wide characters from data, which need not be aligned.
inline __m128i Load8(const char16_t* data) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data)); }

// Every lane holding c.
inline __m128i Splat(char16_t c) { return _mm_set1_epi16(static_cast<short>(c)); }

// Two bits per character that equals the needle's, for the eight characters at data.
inline unsigned MatchMask(const char16_t* data, __m128i needle) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(Load8(data), needle)));
}
#endif

} // namespace simd
