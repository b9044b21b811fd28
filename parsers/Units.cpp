// Unit words of measured values: each selects the host's value parser for its quantity.
#include "ParserBase.h"

#include "host/ImportTarget.h"

namespace {

enum class EQuantity { Length, Angle, Pressure, Temperature };

struct UnitWord {
    const char16_t* word;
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

} // namespace

// Recorded DMS (degrees, a point, two digits of minutes, then seconds and their decimals run on) to
// dotted DMS: 123.453012 becomes 123.45.30.12.
void RewriteDms(std::u16string& text, bool splitSecondDecimals) {
    std::u16string degrees;
    const std::size_t point = text.empty() ? std::u16string::npos : text.find(u'.');
    if (point != std::u16string::npos) {
        degrees.assign(text, 0, point);
        TrimWide(degrees);
        text.erase(0, point + 1);
    }
    if (text.size() < 2)
        text.insert(0, 2 - text.size(), u'0');
    std::u16string minutes(text, 0, 2);
    TrimWide(minutes);
    text.erase(0, 2);
    TrimWide(text);
    if (text.empty())
        text = u"0";
    else if (splitSecondDecimals && text.size() > 2)
        text.insert(2, 1, u'.');
    text.insert(0, degrees + u'.' + minutes + u'.');
}

bool CParserBase::ApplyUnit(std::u16string& fieldValue, std::u16string& unit) {
    if (unit.empty())
        return false;
    for (const UnitWord& entry : kUnitWords) {
        if (unit != entry.word)
            continue;
        switch (entry.quantity) {
        case EQuantity::Length:
            ReplaceParser(lengthParser, factory ? factory->GetLengthParser(entry.unitCode) : nullptr);
            break;
        case EQuantity::Angle:
            if (entry.unitCode == 1)
                RewriteDms(fieldValue, true);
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
        break;
    }
    return true;
}
