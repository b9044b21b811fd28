// Conversion of 8-bit text in the thread's ANSI code page to UTF-16.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Replaces out with the UTF-16 form of bytes[0, length), which ends early at the first NUL byte.
// Bytes that are not valid in the code page become the platform's replacement characters. Raises
// CHResultError when the platform's conversion fails.
void AnsiToWide(const char* bytes, std::size_t length, std::u16string& out);

// Whether AnsiToWide raises only when memory runs out: true for the table of this platform layer,
// false for the platform's own conversion.
#ifdef _WIN32
constexpr bool kAnsiToWideFailsOnlyForMemory = false;
#else
constexpr bool kAnsiToWideFailsOnlyForMemory = true;
#endif

} // namespace platform
