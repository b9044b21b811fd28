// Conversion of 8-bit text in the thread's ANSI code page to UTF-16.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Replaces out with the UTF-16 form of bytes[0, length), which ends early at the first NUL byte.
// Bytes that are not valid in the code page become the platform's replacement characters. Raises
// CHResultError when the platform's conversion fails.
void AnsiToWide(const char* bytes, std::size_t length, std::u16string& out);

#ifndef _WIN32
// Bytes past a text that a block-wise conversion may read, and characters past it that it may write.
constexpr std::size_t kWidenSlack = 32;

// Writes the UTF-16 form of bytes[0, length), which holds no NUL byte, to out[0, length): the same
// characters as AnsiToWide. Works by blocks of 32 bytes, so bytes[length, length + kWidenSlack) must
// be readable and out must have room for length + kWidenSlack characters; what it writes past
// length means nothing.
void WidenBlocks(const char* bytes, std::size_t length, char16_t* out);
#endif

} // namespace platform
