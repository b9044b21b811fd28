#include "Dms.h"

#include "TextSearch.h"
#include "WideText.h"

// Recorded DMS (degrees, a point, two digits of minutes, then seconds and their decimals run on) to
// dotted DMS: 123.453012 becomes 123.45.30.12.
void RewriteDms(std::u16string& text, bool splitSecondDecimals, bool wholeDegreesWithoutPoint) {
    // The pieces are found in place and the result is written once; a short text needs no heap.
    const char16_t* data = text.data();
    std::size_t point = text_search::FindChar(data, 0, text.size(), u'.');
    if (point == std::u16string::npos && wholeDegreesWithoutPoint) {
        // Whole degrees: read as if recorded with ".0000".
        point = text.size();
        text.append(u".0000");
        data = text.data();
    }
    // The usual angle, "[blanks]ddd.mmss[ss...]" with no blank next to its point, in its minutes, at
    // the start of its seconds or at its end: none of its pieces needs trimming, so the same text
    // comes out of an edit in place, points put in and the leading blanks taken off.
    if (point != std::u16string::npos && point >= 1 && text.size() - point >= 4 &&
        !IsWideSpace(data[point - 1]) && !IsWideSpace(data[point + 1]) && !IsWideSpace(data[point + 2]) &&
        !IsWideSpace(data[point + 3]) && !IsWideSpace(text.back())) {
        const std::size_t size = text.size();
        const bool splitSeconds = splitSecondDecimals && size - point - 3 > 2;
        std::size_t blanks = 0;
        while (IsWideSpace(data[blanks]))
            ++blanks;
        // With blanks enough in front for the points, the text is rewritten from a copy into its
        // own buffer and shortened, with no call to move it; otherwise the points are inserted.
        const std::size_t grown = size - blanks + 1 + (splitSeconds ? 1 : 0);
        char16_t copy[64];
        if (grown <= size && size <= sizeof copy / sizeof copy[0]) {
            std::char_traits<char16_t>::copy(copy, data, size);
            text.erase(grown); // shortens in place
            char16_t* out = text.data();
            for (std::size_t k = blanks; k < point + 3; ++k)
                *out++ = copy[k];
            *out++ = u'.';
            for (std::size_t k = point + 3; k < size; ++k) {
                if (splitSeconds && k == point + 5)
                    *out++ = u'.';
                *out++ = copy[k];
            }
            return;
        }
        if (splitSeconds)
            text.insert(point + 5, 1, u'.');
        text.insert(point + 3, 1, u'.');
        if (blanks > 0)
            text.erase(0, blanks);
        return;
    }
    // Degrees: the text before the first point, when there is one.
    std::size_t degreesBegin = 0;
    std::size_t degreesEnd = 0;
    std::size_t rest = 0;
    if (point != std::u16string::npos) {
        degreesEnd = point;
        TrimBounds(data, degreesBegin, degreesEnd);
        rest = point + 1;
    }
    // Minutes: the next two characters, with "0" put in front while fewer remain.
    const std::size_t remaining = text.size() - rest;
    char16_t minutes[2] = {u'0', u'0'};
    if (remaining >= 2) {
        minutes[0] = data[rest];
        minutes[1] = data[rest + 1];
    } else if (remaining == 1) {
        minutes[1] = data[rest];
    }
    std::size_t minutesBegin = 0;
    std::size_t minutesEnd = 2;
    TrimBounds(minutes, minutesBegin, minutesEnd);
    // Seconds: what follows, "0" when nothing does.
    std::size_t secondsBegin = rest + (remaining < 2 ? remaining : 2);
    std::size_t secondsEnd = text.size();
    TrimBounds(data, secondsBegin, secondsEnd);
    const std::size_t secondsLength = secondsEnd - secondsBegin;
    const bool splitSeconds = splitSecondDecimals && secondsLength > 2;

    const std::size_t length = (degreesEnd - degreesBegin) + 1 + (minutesEnd - minutesBegin) + 1 +
                               (secondsLength == 0 ? 1 : secondsLength + (splitSeconds ? 1 : 0));
    char16_t small[64];
    std::u16string large;
    char16_t* out = small;
    if (length > sizeof small / sizeof small[0]) {
        large.resize(length);
        out = large.data();
    }
    std::size_t n = 0;
    for (std::size_t k = degreesBegin; k < degreesEnd; ++k)
        out[n++] = data[k];
    out[n++] = u'.';
    for (std::size_t k = minutesBegin; k < minutesEnd; ++k)
        out[n++] = minutes[k];
    out[n++] = u'.';
    if (secondsLength == 0) {
        out[n++] = u'0';
    } else {
        for (std::size_t k = secondsBegin; k < secondsEnd; ++k) {
            if (splitSeconds && k == secondsBegin + 2)
                out[n++] = u'.';
            out[n++] = data[k];
        }
    }
    AssignText(text, out, n);
}
