/*
 * Turns the text of a recorded value into metres, degrees, hectopascals or degrees Celsius.
 * ParseQuantity chooses the notation and the factor from the quantity and its unit code, and the
 * parser objects made by the factory remember these two and forward to it. Malformed text, an
 * unknown unit code or a result that is not finite gives no value, never a zero.
 */
#include "ValueParsers.h"

#include <charconv>
#include <cmath>
#include <string>

namespace cli {

namespace {

constexpr double kMetresPerFoot = 0.3048;
// One inch of mercury is 25.4 conventional millimetres of mercury (133.322387415 Pa each).
constexpr double kHectopascalsPerInHg = 25.4 * 1.33322387415;
// 760 Torr are one standard atmosphere of 1013.25 hPa, so this differs from the mercury column
// above in the seventh digit.
constexpr double kHectopascalsPerTorr = 1013.25 / 760.0;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Digits and at most one inner '.', already checked to be ASCII, read with from_chars.
std::optional<double> ReadAscii(std::u16string_view text) {
    // Narrowing to char is why the caller has to check the digits first: U+0135 would be cut to
    // '5'.
    std::string ascii(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        ascii[i] = static_cast<char>(text[i]);
    double value = 0.0;
    // from_chars ignores the locale, so '.' is the decimal point everywhere. The fixed format
    // admits no exponent, and the whole text has to be consumed.
    const auto [end, error] =
        std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Takes a leading '+' or '-'; true for '-'.
bool TakeSign(std::u16string_view& text) {
    // The sign is removed from the caller's view, as from_chars does not accept a '+'.
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        const bool negative = text.front() == u'-';
        text.remove_prefix(1);
        return negative;
    }
    return false;
}

bool AllDigits(std::u16string_view text) {
    // Empty is not a number; this is what refuses "5." and ".5".
    if (text.empty())
        return false;
    for (const char16_t c : text)
        if (!IsDigit(c))
            return false;
    return true;
}

// Catches a conversion that overflows, so that infinity does not get into a record.
std::optional<double> Finite(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// Parser for one quantity in one unit. On failure it returns false and leaves *value as it was.
class CValueParser final : public CHostRefCounted<Plugin::IValueParser> {
public:
    CValueParser(Quantity quantity, int unitCode) : quantity_(quantity), unitCode_(unitCode) {}

    bool Parse(const Plugin::WChar* text, double* value) override {
        if (text == nullptr || value == nullptr)
            return false;
        const auto result = ParseQuantity(quantity_, unitCode_, std::u16string_view(text));
        if (!result)
            return false;
        *value = *result;
        return true;
    }

private:
    Quantity quantity_;
    int unitCode_;
};

} // namespace

std::optional<double> ParseNumber(std::u16string_view text) {
    text = TrimBlanks(text);
    const bool negative = TakeSign(text);
    // Without a point find gives npos, and substr then takes the whole text. In "1.2.3" the part
    // after the first point is "2.3", which is not all digits, so the text is refused.
    const std::size_t point = text.find(u'.');
    const std::u16string_view whole = text.substr(0, point);
    if (!AllDigits(whole))
        return std::nullopt;
    if (point != std::u16string_view::npos && !AllDigits(text.substr(point + 1)))
        return std::nullopt;
    const auto value = ReadAscii(text);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

// Reads degrees, minutes and seconds separated by points: "12.30.36" is 12 + 30/60 + 36/3600 =
// 12.51. Both separating points are required, so "12.30" is refused; a third one starts a fraction
// of the seconds.
std::optional<double> ParseDottedDms(std::u16string_view text) {
    text = TrimBlanks(text);
    // The sign is kept apart and applied to the sum. In "-0.30.00" the degrees alone could not
    // carry it; the result is -0.5.
    const bool negative = TakeSign(text);
    std::u16string_view parts[3];
    for (int i = 0; i < 2; ++i) {
        const std::size_t point = text.find(u'.');
        if (point == std::u16string_view::npos)
            return std::nullopt;
        parts[i] = text.substr(0, point);
        text.remove_prefix(point + 1);
    }
    parts[2] = text; // seconds, possibly with a fraction after a third point
    const std::size_t fraction = parts[2].find(u'.');
    if (!AllDigits(parts[0]) || !AllDigits(parts[1]) || !AllDigits(parts[2].substr(0, fraction)))
        return std::nullopt;
    if (fraction != std::u16string_view::npos && !AllDigits(parts[2].substr(fraction + 1)))
        return std::nullopt;
    const auto degrees = ReadAscii(parts[0]);
    const auto minutes = ReadAscii(parts[1]);
    const auto seconds = ReadAscii(parts[2]);
    // Minutes and seconds have to be below 60, while degrees have no upper limit here.
    if (!degrees || !minutes || !seconds || *minutes >= 60.0 || *seconds >= 60.0)
        return std::nullopt;
    const double value = *degrees + *minutes / 60.0 + *seconds / 3600.0;
    return Finite(negative ? -value : value);
}

std::optional<double> ParseQuantity(Quantity quantity, int unitCode, std::u16string_view text) {
    // The one unit that is not a plain decimal number, so it is handled before ParseNumber would
    // refuse its second point.
    if (quantity == Quantity::Angle && unitCode == 1)
        return ParseDottedDms(text);
    const auto number = ParseNumber(text);
    if (!number)
        return std::nullopt;
    const double n = *number;
    switch (quantity) {
    case Quantity::Length:
        if (unitCode == 0)
            return n;
        if (unitCode == 1)
            return Finite(n * kMetresPerFoot);
        break;
    // A full circle is 400 gon or 6400 mil: 100 gon and 1600 mil both give 90 degrees.
    case Quantity::Angle:
        if (unitCode == 3)
            return n;
        if (unitCode == 4)
            return Finite(n * 0.9);
        if (unitCode == 5)
            return Finite(n * (360.0 / 6400.0));
        break;
    case Quantity::Pressure:
        if (unitCode == 0)
            return Finite(n * kHectopascalsPerInHg);
        if (unitCode == 1)
            return n;
        if (unitCode == 2)
            return Finite(n * kHectopascalsPerTorr);
        break;
    case Quantity::Temperature:
        if (unitCode == 0)
            return n;
        // The offset comes off before scaling: 212 gives 180 * 5/9 = 100.
        if (unitCode == 1)
            return Finite((n - 32.0) * (5.0 / 9.0));
        break;
    }
    return std::nullopt;
}

// Hands the new object's reference to the caller, who has to release it. The unit code is not
// checked here; with an unknown one it is Parse that fails.
Plugin::IValueParser* CValueParserFactory::Make(Quantity quantity, int unitCode) {
    return MakeRef<CValueParser>(quantity, unitCode).Detach();
}

Plugin::IValueParser* CValueParserFactory::GetAngleParser(int unitCode) {
    return Make(Quantity::Angle, unitCode);
}
Plugin::IValueParser* CValueParserFactory::GetLengthParser(int unitCode) {
    return Make(Quantity::Length, unitCode);
}
Plugin::IValueParser* CValueParserFactory::GetPressureParser(int unitCode) {
    return Make(Quantity::Pressure, unitCode);
}
Plugin::IValueParser* CValueParserFactory::GetTemperatureParser(int unitCode) {
    return Make(Quantity::Temperature, unitCode);
}

} // namespace cli
