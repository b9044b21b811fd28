// Numbers of the output as text: the shortest text that reads back as the same double, as fmt's "{}"
// writes it, without going through a format string for each value.
#pragma once

namespace cli {

// The longest text WriteShortest writes ("-2.2250738585072014e-308" has 24 characters).
constexpr int kMaxShortestChars = 32;

// Writes value at out, which has room for kMaxShortestChars, and gives the end of the text.
char* WriteShortest(char* out, double value);

} // namespace cli
