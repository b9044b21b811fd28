#include "Dms.h"

#include "TextSearch.h"
#include "WideText.h"

#include <utility>

namespace {

// Printable ASCII other than the space, in one comparison: never white space. The ends of the pieces
// of an angle are digits; anything else there takes the general way.
inline bool Plain(char16_t c) { return static_cast<char16_t>(c - 0x21) < 0x5F; }

// Finds the leading spaces and the first point of the usual angle, "[spaces]ddd.mmss[ss...]" with no
// white space at either end of its degrees, minutes or seconds and at least one character of
// seconds; false for any other shape. Such a text needs no trimming: its rewrite only puts points in
// and takes the leading spaces off.
ELTA_ALWAYS_INLINE inline bool FindUsualShape(const char16_t* data, std::size_t size, std::size_t& blanks,
                                              std::size_t& point) {
    std::size_t b = 0;
    std::size_t p = 0;
#ifdef ELTA_SIMD_SSE2
    if (data[0] == u' ' && size >= 8) {
        // Spaces in front, as fixed columns leave them: the first eight characters tell at once
        // where they end and where the first point is, when that is among them; the loops below go
        // on from there otherwise. Without spaces the degrees are a few digits, which the loops
        // pass quicker.
        const __m128i head = text_search::Load8(data);
        const unsigned spaces =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(head, _mm_set1_epi16(u' '))));
        const unsigned points =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(head, _mm_set1_epi16(u'.'))));
        b = text_search::LowestBit(~spaces) / 2; // at most 8: the mask has sixteen bits
        p = points != 0 ? text_search::LowestBit(points) / 2 : 8;
    }
#endif
    while (data[b] == u' ') // the closing zero ends the run
        ++b;
    if (p < b)
        p = b;
    while (p < size && data[p] != u'.')
        ++p;
    if (size - p < 4) // no point, or fewer than two minutes and one second after it
        return false;
    if (p > b && !(Plain(data[b]) && Plain(data[p - 1])))
        return false;
    if (!(Plain(data[p + 1]) && Plain(data[p + 2]) && Plain(data[p + 3]) && Plain(data[size - 1])))
        return false;
    blanks = b;
    point = p;
    return true;
}

// Puts a point at data[at], each character from there on passing one step back; returns the one
// passed off the end (data[end - 1] before).
inline char16_t InsertPoint(char16_t* data, std::size_t at, std::size_t end) {
    char16_t carried = u'.';
    for (std::size_t k = at; k < end; ++k)
        std::swap(carried, data[k]);
    return carried;
}

// The usual angle (FindUsualShape) without leading spaces whose seconds get a point too. Out of line
// with the rarer shapes, so that its second call costs the others nothing.
ELTA_NOINLINE void InsertTwoPoints(std::u16string& text, std::size_t point) {
    const std::size_t size = text.size();
    const char16_t last = InsertPoint(text.data(), point + 5, size);
    text.push_back(InsertPoint(text.data(), point + 3, size));
    text.push_back(last);
}

// Any other text, piece by piece. Out of line, so that the usual angle's way in RewriteDms keeps to
// few registers and no stack buffer.
ELTA_NOINLINE void RewriteDmsPieces(std::u16string& text, bool splitSecondDecimals,
                                    bool wholeDegreesWithoutPoint) {
    // The pieces are found in place and the result is written once; a short text needs no heap.
    const char16_t* const data = text.data();
    const std::size_t point = text_search::FindChar(data, 0, text.size(), u'.');
    if (point == std::u16string::npos && wholeDegreesWithoutPoint) {
        // Whole degrees: read as if recorded with ".0000", which has a point to go by.
        text.append(u".0000");
        RewriteDms(text, splitSecondDecimals, false);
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

} // namespace

// Recorded DMS (degrees, a point, two digits of minutes, then seconds and their decimals run on) to
// dotted DMS: 123.453012 becomes 123.45.30.12.
void RewriteDms(std::u16string& text, bool splitSecondDecimals, bool wholeDegreesWithoutPoint) {
    // The usual angle is rewritten where it stands, with no copy of it: points put in and the leading
    // spaces taken off. Everything else goes piece by piece.
    const std::size_t size = text.size();
    std::size_t blanks = 0;
    std::size_t point = 0;
    if (FindUsualShape(text.data(), size, blanks, point)) {
        const bool splitSeconds = splitSecondDecimals && size - point - 3 > 2;
        const std::size_t added = splitSeconds ? 2 : 1;
        const std::size_t minutesEnd = point + 3;
        if (blanks >= added) {
            // Every character moves towards the front (or stays), the first piece first, so none is
            // overwritten before it has moved.
            char16_t* const data = text.data();
            std::char_traits<char16_t>::move(data, data + blanks, minutesEnd - blanks);
            std::size_t out = minutesEnd - blanks;
            std::size_t rest = minutesEnd;
            data[out++] = u'.';
            if (splitSeconds) {
                data[out++] = data[rest++];
                data[out++] = data[rest++];
                data[out++] = u'.';
            }
            // The seconds are a few characters: a loop beats a call.
            for (std::size_t k = rest; k < size; ++k)
                data[out++] = data[k];
            text.erase(out); // shortens in place
            return;
        }
        // Nothing in front to take off and one point to put in: it goes in where the text stands,
        // and the character pushed off the end is appended last, so that nothing is left to do
        // after the one call that may grow the text.
        if (blanks == 0 && !splitSeconds) {
            text.push_back(InsertPoint(text.data(), minutesEnd, size));
            return;
        }
        if (blanks == 0) {
            InsertTwoPoints(text, point);
            return;
        }
    }
    RewriteDmsPieces(text, splitSecondDecimals, wholeDegreesWithoutPoint);
}
