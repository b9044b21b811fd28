// The value split of the shared driver on a field text where it stands in its line.
#pragma once

#include "LineCursor.h"
#include "WideText.h"

#include <cstddef>
#include <string>

// What the driver's SplitValueAndUnit gives for the field text data[first, last): the number written
// straight into value, the unit word as the part of data where it stands; false, with value the whole text
// and unit empty, when the text holds no unit. Kept inline in the field loop, where its two short copies cost
// least.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool
SplitValueText(const char16_t* data, std::size_t first, std::size_t last, EFieldCut cut,
               std::u16string& value, std::u16string_view& unit) {
    const std::size_t textFirst = first;
    const std::size_t textLast = last;
    TrimBounds(data, first, last);
    std::size_t space = first;
    while (space < last && data[space] != u' ')
        ++space;
    if (space == last) {
        AssignText(value, data + textFirst, textLast - textFirst);
        unit = std::u16string_view();
        return false;
    }
    std::size_t numberLast = space;
    if (cut == EFieldCut::Trimmed)
        while (numberLast > first && IsWideSpace(data[numberLast - 1]))
            --numberLast;
    std::size_t unitFirst = space + 1;
    while (unitFirst < last && IsWideSpace(data[unitFirst]))
        ++unitFirst;
    AssignText(value, data + first, numberLast - first);
    unit = std::u16string_view(data + unitFirst, last - unitFirst);
    return true;
}
