// Numbers of the output as text: the shortest text that reads back as the same double, as fmt's "{}"
// writes it, without going through a format string for each value.
#pragma once

namespace cli {

// The room WriteShortest needs: its texts have at most 24 characters ("-2.2250738585072014e-308"),
// and it may copy a few bytes more than it keeps.
constexpr int kMaxShortestChars = 48;

// Writes value at out, which has room for kMaxShortestChars, and gives the end of the text.
char* WriteShortest(char* out, double value);

} // namespace cli
