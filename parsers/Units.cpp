// Unit words of measured values: each selects the host's value parser for its quantity.
#include "Units.h"

#include "ParserBase.h"
#include "TextSearch.h"

#include "host/ImportTarget.h"

#include <iterator>
#include <string_view>

namespace {

enum class EQuantity { Length, Angle, Pressure, Temperature };

struct UnitWord {
    std::u16string_view word;
    EQuantity quantity;
    int unitCode;
};

// Compared in this order, whole and case-sensitive.
constexpr UnitWord kUnitWords[] = {
    {u"m", EQuantity::Length, 0},      {u"ft", EQuantity::Length, 1},       {u"DMS", EQuantity::Angle, 1},
    {u"deg", EQuantity::Angle, 3},     {u"grd", EQuantity::Angle, 4},       {u"mil", EQuantity::Angle, 5},
    {u"Torr", EQuantity::Pressure, 2}, {u"InMerc", EQuantity::Pressure, 0}, {u"hPa", EQuantity::Pressure, 1},
    {u"C", EQuantity::Temperature, 0}, {u"F", EQuantity::Temperature, 1},
};

// The entry of kUnitWords that word equals, or null: the same answer as comparing with each entry
// in order (no two are equal), found by length and first letter instead of eleven comparisons.
const UnitWord* FindUnitWord(std::u16string_view word) {
    const auto entry = [word](std::size_t index) -> const UnitWord* {
        return word == kUnitWords[index].word ? &kUnitWords[index] : nullptr;
    };
    switch (word.size()) {
    case 1:
        return word[0] == u'm'   ? entry(0)
               : word[0] == u'C' ? entry(9)
               : word[0] == u'F' ? entry(10)
                                 : nullptr;
    case 2:
        return entry(1);
    case 3:
        switch (word[0]) {
        case u'D':
            return entry(2);
        case u'd':
            return entry(3);
        case u'g':
            return entry(4);
        case u'm':
            return entry(5);
        case u'h':
            return entry(8);
        default:
            return nullptr;
        }
    case 4:
        return entry(6);
    case 6:
        return entry(7);
    default:
        return nullptr;
    }
}

} // namespace

int UnitWordIndex(std::u16string_view word) {
    const UnitWord* found = FindUnitWord(word);
    return found == nullptr ? -1 : static_cast<int>(found - kUnitWords);
}

std::u16string_view UnitWordAt(int index) { return kUnitWords[index].word; }

int UnitWordCount() { return static_cast<int>(std::size(kUnitWords)); }

// Recorded DMS (degrees, a point, two digits of minutes, then seconds and their decimals run on) to
// dotted DMS: 123.453012 becomes 123.45.30.12.
void RewriteDms(std::u16string& text, bool splitSecondDecimals, bool wholeDegreesWithoutPoint) {
    // The pieces are found in place and the result is written once; a short text needs no heap.
    const auto trim = [](const char16_t* data, std::size_t& begin, std::size_t& end) {
        while (end > begin && IsWideSpace(data[end - 1]))
            --end;
        while (begin < end && IsWideSpace(data[begin]))
            ++begin;
    };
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
        trim(data, degreesBegin, degreesEnd);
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
    trim(minutes, minutesBegin, minutesEnd);
    // Seconds: what follows, "0" when nothing does.
    std::size_t secondsBegin = rest + (remaining < 2 ? remaining : 2);
    std::size_t secondsEnd = text.size();
    trim(data, secondsBegin, secondsEnd);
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

bool CParserBase::ApplyUnit(std::u16string& fieldValue, std::u16string& unit) {
    if (unit.empty())
        return false;
    if (const UnitWord* found = FindUnitWord(unit)) {
        const UnitWord& entry = *found;
        switch (entry.quantity) {
        case EQuantity::Length:
            ReplaceParser(lengthParser, factory ? factory->GetLengthParser(entry.unitCode) : nullptr);
            break;
        case EQuantity::Angle:
            if (entry.unitCode == 1)
                RewriteDms(fieldValue, true, true); // a text without a point is whole degrees
            ReplaceParser(angleParser, factory ? factory->GetAngleParser(entry.unitCode) : nullptr);
            break;
        case EQuantity::Pressure:
            ReplaceParser(pressureParser, factory ? factory->GetPressureParser(entry.unitCode) : nullptr);
            break;
        case EQuantity::Temperature:
            ReplaceParser(temperatureParser,
                          factory ? factory->GetTemperatureParser(entry.unitCode) : nullptr);
            break;
        }
    }
    return true;
}
