// The value split of the shared driver on a field text where it stands in its line.
#pragma once

#include "LineCursor.h"
#include "WideText.h"

#include <cstddef>
#include <string>

// A value field's text data[first, last) split into number and unit word: the number written
// straight into value, the unit word as the part of data where it stands; false, with value the whole text
// and unit empty, when the text holds no unit. Kept inline in the field loop, where its one short copy costs
// least. endTrimmed: the text is known to end in no white space (the field was trimmed), which saves
// a look at its end.
ELTA_ALWAYS_INLINE inline bool SplitValueText(const char16_t* data, std::size_t first, std::size_t last,
                                              EFieldCut cut, std::u16string& value, std::u16string_view& unit,
                                              bool endTrimmed = false) {
    const std::size_t textFirst = first;
    const std::size_t textLast = last;
    if (endTrimmed)
        TrimFront(data, first, last);
    else
        TrimBounds(data, first, last);
    std::size_t space = first;
#ifdef ELTA_SIMD_SSE2
    // A number is shorter than eight characters or not much longer: one look at the first eight
    // usually finds the space after it.
    if (last - first >= 8) {
        const unsigned mask = text_search::MatchMask(data + first, _mm_set1_epi16(static_cast<short>(u' ')));
        space = mask != 0 ? first + text_search::LowestBit(mask) / 2 : first + 8;
    }
#endif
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
