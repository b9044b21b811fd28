// The unit words of measured values, as the tests see them.
#pragma once

#include <string_view>

// The position of word in the list of unit words ("m", "ft", "DMS", "deg", "grd", "mil", "Torr",
// "InMerc", "hPa", "C", "F", "mmHg", "inHg", "mbar"), compared whole and case-sensitively; -1 for any
// other word.
int UnitWordIndex(std::u16string_view word);
// The unit word at a position of that list, and the list's length.
std::u16string_view UnitWordAt(int index);
int UnitWordCount();
