// Unit words of measured values: each selects the host's value parser for its quantity.
#include "Units.h"

#include "Dms.h"
#include "ParserBase.h"

#include "platform/StringTable.h"
#include <elta-import/ImportTarget.h>

#include <cstdint>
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
    {u"m", EQuantity::Length, 0},
    {u"ft", EQuantity::Length, 1},
    {u"DMS", EQuantity::Angle, 1},
    {u"deg", EQuantity::Angle, 3},
    {u"grd", EQuantity::Angle, 4},
    {u"mil", EQuantity::Angle, 5},
    {u"Torr", EQuantity::Pressure, 2},
    {u"InMerc", EQuantity::Pressure, 0},
    {u"hPa", EQuantity::Pressure, 1},
    {u"C", EQuantity::Temperature, 0},
    {u"F", EQuantity::Temperature, 1},
    // The same pressure units under the names the instruments record: survey recordings write
    // "P 750 mmHg" and "P 29.9 inHg".
    {u"mmHg", EQuantity::Pressure, 2},
    {u"inHg", EQuantity::Pressure, 0},
    {u"mbar", EQuantity::Pressure, 1},
};

// Three or four characters in one integer, the first in the low bits, for comparing a word with the
// unit words of that length at once.
constexpr std::uint64_t Packed3(char16_t a, char16_t b, char16_t c) {
    return std::uint64_t{a} | std::uint64_t{b} << 16 | std::uint64_t{c} << 32;
}
constexpr std::uint64_t Packed4(char16_t a, char16_t b, char16_t c, char16_t d) {
    return Packed3(a, b, c) | std::uint64_t{d} << 48;
}

// The entry of kUnitWords that word equals, or null: the same answer as comparing with each entry
// in order (no two are equal), found by length and letters instead of fourteen comparisons. Kept inline
// in ApplyUnit, which every value field with a unit word goes through.
ELTA_ALWAYS_INLINE inline const UnitWord* FindUnitWord(std::u16string_view word) {
    const char16_t* w = word.data();
    // Nearly every field carries "m" or "DMS": those two first.
    if (word.size() == 1 && w[0] == u'm')
        return &kUnitWords[0];
    if (word.size() == 3 && Packed3(w[0], w[1], w[2]) == Packed3(u'D', u'M', u'S'))
        return &kUnitWords[2];
    switch (word.size()) {
    case 1:
        switch (w[0]) {
        case u'm':
            return &kUnitWords[0];
        case u'C':
            return &kUnitWords[9];
        case u'F':
            return &kUnitWords[10];
        default:
            return nullptr;
        }
    case 2:
        return w[0] == u'f' && w[1] == u't' ? &kUnitWords[1] : nullptr;
    case 3:
        switch (Packed3(w[0], w[1], w[2])) {
        case Packed3(u'D', u'M', u'S'):
            return &kUnitWords[2];
        case Packed3(u'd', u'e', u'g'):
            return &kUnitWords[3];
        case Packed3(u'g', u'r', u'd'):
            return &kUnitWords[4];
        case Packed3(u'm', u'i', u'l'):
            return &kUnitWords[5];
        case Packed3(u'h', u'P', u'a'):
            return &kUnitWords[8];
        default:
            return nullptr;
        }
    case 4:
        switch (Packed4(w[0], w[1], w[2], w[3])) {
        case Packed4(u'T', u'o', u'r', u'r'):
            return &kUnitWords[6];
        case Packed4(u'm', u'm', u'H', u'g'):
            return &kUnitWords[11];
        case Packed4(u'i', u'n', u'H', u'g'):
            return &kUnitWords[12];
        case Packed4(u'm', u'b', u'a', u'r'):
            return &kUnitWords[13];
        default:
            return nullptr;
        }
    case 6:
        return word == kUnitWords[7].word ? &kUnitWords[7] : nullptr;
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

bool CParserBase::ApplyUnit(std::u16string& fieldValue, std::u16string_view unit) {
    if (unit.empty())
        return false;
    if (const UnitWord* found = FindUnitWord(unit)) {
        const UnitWord& entry = *found;
        switch (entry.quantity) {
        case EQuantity::Length:
            lengthParser.Reset(factory ? factory->GetLengthParser(entry.unitCode) : nullptr);
            break;
        case EQuantity::Angle:
            if (entry.unitCode == 1)
                RewriteDms(fieldValue, true, true); // a text without a point is whole degrees
            angleParser.Reset(factory ? factory->GetAngleParser(entry.unitCode) : nullptr);
            break;
        case EQuantity::Pressure:
            pressureParser.Reset(factory ? factory->GetPressureParser(entry.unitCode) : nullptr);
            break;
        case EQuantity::Temperature:
            temperatureParser.Reset(factory ? factory->GetTemperatureParser(entry.unitCode) : nullptr);
            break;
        }
    } else {
        ReportUnknownUnit(fieldValue, unit);
    }
    return true;
}

void CParserBase::ReportUnknownUnit(const std::u16string& number, std::u16string_view unit) {
    // Only after a number: an optional sign, then digits with decimal points or commas among them.
    bool digit = false;
    for (std::size_t at = !number.empty() && (number[0] == u'-' || number[0] == u'+') ? 1 : 0;
         at < number.size(); ++at) {
        if (IsDecimalDigit(number[at]))
            digit = true;
        else if (number[at] != u'.' && number[at] != u',')
            return;
    }
    if (!digit)
        return;
    for (const char16_t c : unit)
        if (IsWideSpace(c))
            return;
    const auto inserted = reportedUnits.emplace(unit);
    if (inserted.second)
        Report(platform::kStrUnknownUnit, &*inserted.first);
}
