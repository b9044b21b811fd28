#include "CodePage.h"

#include "HResult.h"

#include "Simd.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <climits>
#include <memory>
#endif

namespace platform {

#ifdef _WIN32

namespace {

constexpr int kStackBufferSize = 128;

} // namespace

void AnsiToWide(const char* bytes, std::size_t length, std::u16string& out) {
    // The text ends at the first NUL byte. It is converted without its terminator, which is the same
    // text as a conversion up to and including the NUL, and needs no terminated copy of the line.
    const void* nul = std::memchr(bytes, 0, length);
    const std::size_t used = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : length;
    if (used == 0) {
        out.clear(); // the platform refuses an empty source
        return;
    }
    if (used >= static_cast<std::size_t>(INT_MAX))
        ThrowHResult(kE_OUTOFMEMORY);
    const int sourceLength = static_cast<int>(used);

    // As many wide characters as the line has bytes, plus one; a line of fewer than 128 bytes fits
    // the stack buffer.
    wchar_t stackBuffer[kStackBufferSize];
    std::unique_ptr<wchar_t[]> heapBuffer;
    wchar_t* buffer = stackBuffer;
    int capacity = sourceLength + 1;
    if (capacity > kStackBufferSize) {
        heapBuffer = std::make_unique<wchar_t[]>(static_cast<std::size_t>(capacity));
        buffer = heapBuffer.get();
    }
    int written = ::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, sourceLength, buffer, capacity);
    if (written == 0) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            ThrowLastError();
        capacity = ::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, sourceLength, nullptr, 0);
        if (capacity == 0)
            ThrowLastError();
        heapBuffer = std::make_unique<wchar_t[]>(static_cast<std::size_t>(capacity));
        buffer = heapBuffer.get();
        written = ::MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, sourceLength, buffer, capacity);
        if (written == 0)
            ThrowLastError();
    }
    out.assign(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(written));
}

#else

namespace {

// Windows-1251 (Cyrillic) stands in for the thread's ANSI code page; 0x98 is unassigned there and
// maps to U+0098, as the platform's conversion does.
constexpr char16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

#ifdef ELTA_SIMD_SSE2
// Sixteen bytes widened: at once when all are ASCII, else through the table.
inline void WidenBlock(const unsigned char* source, char16_t* dest) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    if (_mm_movemask_epi8(block) == 0) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 8), _mm_unpackhi_epi8(block, zero));
    } else {
        for (std::size_t k = 0; k < 16; ++k)
            dest[k] = source[k] < 0x80 ? source[k] : kHighHalf[source[k] - 0x80];
    }
}
#endif

} // namespace

void AnsiToWide(const char* bytes, std::size_t length, std::u16string& out) {
    const void* nul = std::memchr(bytes, 0, length);
    const std::size_t used = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : length;
    out.resize(used);
    char16_t* dest = out.data();
    const auto* source = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
#ifdef ELTA_SIMD_SSE2
    // Recordings are almost all ASCII: sixteen such bytes widen at once; a block with a high byte
    // goes through the table.
    for (; i + 16 <= used; i += 16)
        WidenBlock(source + i, dest + i);
    // The last few bytes of a line of sixteen or more go as the sixteen that end it: the ones widened
    // already are widened again to the same characters, at the cost of one block, not one byte each.
    if (i < used && used >= 16) {
        WidenBlock(source + used - 16, dest + used - 16);
        i = used;
    }
#endif
    for (; i < used; ++i)
        dest[i] = source[i] < 0x80 ? source[i] : kHighHalf[source[i] - 0x80];
}

void WidenBlocks(const char* bytes, std::size_t length, char16_t* out) {
    const auto* source = reinterpret_cast<const unsigned char*>(bytes);
#ifdef ELTA_SIMD_SSE2
    // Two blocks a round, with one test for both: all-ASCII text needs no more. The slack takes the
    // last round whole: no tail byte by byte, no overlap with the round before.
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t i = 0; i < length; i += 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) {
            char16_t* const dest = out + i;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_unpacklo_epi8(first, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 8), _mm_unpackhi_epi8(first, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 16), _mm_unpacklo_epi8(second, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 24), _mm_unpackhi_epi8(second, zero));
        } else {
            WidenBlock(source + i, out + i);
            WidenBlock(source + i + 16, out + i + 16);
        }
    }
#else
    for (std::size_t i = 0; i < length; ++i)
        out[i] = source[i] < 0x80 ? source[i] : kHighHalf[source[i] - 0x80];
#endif
}

#endif

} // namespace platform
