// The plain forms of the parsers' text operations, which the tests hold the parsers' own paths to.
#pragma once

#include "parsers/FormatDescription.h"
#include "parsers/WideText.h"

#include <cstddef>
#include <string>

namespace testhost {

// Removes the first count characters from text and returns them, trimmed: the point split of the
// base parser as the first three characters for the code and the next four for the name.
inline std::u16string TakeLeft(std::u16string& text, int count) {
    std::size_t n = count < 0 ? 0 : static_cast<std::size_t>(count);
    if (n > text.size())
        n = text.size();
    std::size_t first = 0;
    std::size_t last = n;
    TrimBounds(text.data(), first, last);
    std::u16string taken(text, first, last - first);
    text.erase(0, n);
    return taken;
}

// Splits a value field's text, copied whole, into its number and the unit word after it: trimmed, cut
// at the first space, the unit trimmed and, for a trimmed format, the number's end too. A text without
// a space keeps its value whole and gets an empty unit; false then.
inline bool SplitCopiedValue(EFieldCut cut, std::u16string& value, std::u16string& unit) {
    unit.clear();
    std::size_t first = 0;
    std::size_t last = value.size();
    TrimBounds(value.data(), first, last);
    std::size_t space = first;
    while (space < last && value[space] != u' ')
        ++space;
    if (space == last)
        return false;
    std::size_t numberLast = space;
    if (cut == EFieldCut::Trimmed)
        while (numberLast > first && IsWideSpace(value[numberLast - 1]))
            --numberLast;
    std::size_t unitFirst = space + 1;
    while (unitFirst < last && IsWideSpace(value[unitFirst]))
        ++unitFirst;
    unit.assign(value, unitFirst, last - unitFirst);
    value = value.substr(first, numberLast - first);
    return true;
}

} // namespace testhost
