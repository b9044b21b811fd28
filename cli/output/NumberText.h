// Numbers of the output as text, as fmt's format strings write them, without going through a format
// string for each value.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// The room WriteShortest needs: its texts have at most 24 characters ("-2.2250738585072014e-308"),
// and it may copy a few bytes more than it keeps.
constexpr int kMaxShortestChars = 48;

// Writes value at out, which has room for kMaxShortestChars, and gives the end of the text.
char* WriteShortest(char* out, double value);

// The decimal digits of n at out, which has room for 16, without leading zeros; gives the end of
// the text.
char* WriteCount(char* out, std::uint32_t n);

// The room WriteFixed needs: the largest doubles have 309 digits before the point.
constexpr int kMaxFixedChars = 320;

// value with decimals 1 or 3, as fmt's "{:.1f}" and "{:.3f}" write it, at out, which has room for
// kMaxFixedChars; gives the end of the text.
char* WriteFixed(char* out, double value, int decimals);
// The same appended to out.
void AppendFixed(std::string& out, double value, int decimals);

} // namespace cli
