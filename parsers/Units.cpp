// Unit words of measured values: each selects the host's value parser for its quantity.
#include "Units.h"

#include "Dms.h"
#include "ParserBase.h"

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
// in order (no two are equal), found by length and first letter instead of eleven comparisons. Kept
// inline in ApplyUnit, which every value field with a unit word goes through.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline const UnitWord*
FindUnitWord(std::u16string_view word) {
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
    }
    return true;
}
