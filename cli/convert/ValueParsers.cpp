#include "cli/convert/ValueParsers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace cli {

namespace {

constexpr double kMetresPerFoot = 0.3048;
// One inch of mercury is 25.4 conventional millimetres of mercury (133.322387415 Pa each).
constexpr double kHectopascalsPerInHg = 25.4 * 1.33322387415;
constexpr double kHectopascalsPerTorr = 1013.25 / 760.0;

// Texts mostly begin and end with a digit: one comparison tells it is no blank.
bool IsBlank(char16_t c) { return c <= u' ' && (c == u' ' || c == u'\t'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string_view TrimBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits that make an integer a double holds exactly.
constexpr std::size_t kExactDigits = 15;

// Reads text that is digits, or with fraction also digits '.' digits, into value, as from_chars reads
// it; false for any other text and for numbers out of the range of a double.
bool ReadDecimal(std::u16string_view text, bool fraction, double& value) {
    // Up to kExactDigits digits make an integer that a double holds exactly; divided by an exact power
    // of ten it gives the correctly rounded value, the same one from_chars gives.
    std::uint64_t mantissa = 0;
    std::size_t digits = 0;
    std::size_t fractionDigits = 0;
    const std::size_t size = text.size();
    std::size_t i = 0;
    for (; i < size && IsDigit(text[i]); ++i, ++digits)
        if (digits < kExactDigits)
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - u'0');
    if (i == 0)
        return false;
    if (i < size) {
        if (!fraction || text[i] != u'.')
            return false;
        const std::size_t start = ++i;
        for (; i < size && IsDigit(text[i]); ++i, ++digits, ++fractionDigits)
            if (digits < kExactDigits)
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - u'0');
        if (i == start || i != size)
            return false;
    }
    if (digits <= kExactDigits) {
        value = static_cast<double>(mantissa) / kExactPowersOfTen[fractionDigits];
        return true;
    }

    char stackBuffer[64];
    std::string heapBuffer;
    char* ascii = stackBuffer;
    if (size > sizeof stackBuffer) {
        heapBuffer.resize(size);
        ascii = heapBuffer.data();
    }
    for (std::size_t k = 0; k < size; ++k)
        ascii[k] = static_cast<char>(text[k]);
    const auto [end, error] = std::from_chars(ascii, ascii + size, value, std::chars_format::fixed);
    return error == std::errc() && end == ascii + size && std::isfinite(value);
}

// Takes a leading '+' or '-'; true for '-'.
bool TakeSign(std::u16string_view& text) {
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        const bool negative = text.front() == u'-';
        text.remove_prefix(1);
        return negative;
    }
    return false;
}

std::optional<double> Finite(double value) {
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// A number read in the unit of the code, in the internal unit; nothing for unknown codes and for
// results out of range.
std::optional<double> InUnit(EQuantity quantity, int unitCode, double n) {
    switch (quantity) {
    case EQuantity::Length:
        if (unitCode == 0)
            return n;
        if (unitCode == 1)
            return Finite(n * kMetresPerFoot);
        break;
    case EQuantity::Angle:
        if (unitCode == 3)
            return n;
        if (unitCode == 4)
            return Finite(n * 0.9);
        if (unitCode == 5)
            return Finite(n * (360.0 / 6400.0));
        break;
    case EQuantity::Pressure:
        if (unitCode == 0)
            return Finite(n * kHectopascalsPerInHg);
        if (unitCode == 1)
            return n;
        if (unitCode == 2)
            return Finite(n * kHectopascalsPerTorr);
        break;
    case EQuantity::Temperature:
        if (unitCode == 0)
            return n;
        if (unitCode == 1)
            return Finite((n - 32.0) * (5.0 / 9.0));
        break;
    }
    return std::nullopt;
}

// The usual texts of a recording in one pass over the module's text, without measuring, trimming
// and splitting it first: blanks, a sign, parts of at most kExactDigits digits, blanks. Each gives
// false for any other text, which then takes the general path above; for the texts it takes, the
// value is the one that path gives, by the same arithmetic. They run once for every value of a
// recording, so each character costs a compare and a multiply-add, and nothing is called.

const char16_t* SkipBlanks(const char16_t* p) {
    while (IsBlank(*p))
        ++p;
    return p;
}

// The digits at p added to mantissa; p moves past them. Gives how many there were. Too many digits
// wrap the mantissa, which the callers then refuse by the count.
std::size_t TakeDigits(const char16_t*& p, std::uint64_t& mantissa) {
    const char16_t* q = p;
    std::uint64_t m = mantissa;
    for (unsigned digit = static_cast<unsigned>(*q) - u'0'; digit < 10;
         digit = static_cast<unsigned>(*q) - u'0') {
        m = m * 10 + digit;
        ++q;
    }
    const auto count = static_cast<std::size_t>(q - p);
    p = q;
    mantissa = m;
    return count;
}

// The mantissa of at most kExactDigits digits over a power of ten, as ReadDecimal computes it.
double ExactDecimal(std::uint64_t mantissa, std::size_t fractionDigits) {
    // Below 10^15 the mantissa fits a signed integer, whose conversion is one instruction.
    return static_cast<double>(static_cast<std::int64_t>(mantissa)) / kExactPowersOfTen[fractionDigits];
}

bool TakeShortSign(const char16_t*& p) {
    if (*p == u'+' || *p == u'-')
        return *p++ == u'-';
    return false;
}

// An optional '.' and the digits after it, added to mantissa; false for a point with no digit after it.
bool TakeFraction(const char16_t*& p, std::uint64_t& mantissa, std::size_t& digits) {
    digits = 0;
    if (*p != u'.')
        return true;
    ++p;
    digits = TakeDigits(p, mantissa);
    return digits != 0;
}

bool ReadShortNumber(const char16_t* p, double& value) {
    p = SkipBlanks(p);
    const bool negative = TakeShortSign(p);
    std::uint64_t mantissa = 0;
    const std::size_t whole = TakeDigits(p, mantissa);
    std::size_t fractionDigits = 0;
    if (!TakeFraction(p, mantissa, fractionDigits))
        return false;
    if (whole == 0 || whole + fractionDigits > kExactDigits || *SkipBlanks(p) != 0)
        return false;
    const double read = ExactDecimal(mantissa, fractionDigits);
    value = negative ? -read : read;
    return true;
}

bool ReadShortDms(const char16_t* p, double& value) {
    p = SkipBlanks(p);
    const bool negative = TakeShortSign(p);
    std::uint64_t degrees = 0;
    std::uint64_t minutes = 0;
    std::uint64_t seconds = 0;
    const std::size_t degreeDigits = TakeDigits(p, degrees);
    if (degreeDigits == 0 || degreeDigits > kExactDigits || *p++ != u'.')
        return false;
    const std::size_t minuteDigits = TakeDigits(p, minutes);
    if (minuteDigits == 0 || minuteDigits > kExactDigits || *p++ != u'.')
        return false;
    const std::size_t secondDigits = TakeDigits(p, seconds);
    std::size_t fractionDigits = 0;
    if (!TakeFraction(p, seconds, fractionDigits))
        return false;
    if (secondDigits == 0 || secondDigits + fractionDigits > kExactDigits || *SkipBlanks(p) != 0)
        return false;
    const double minuteValue = ExactDecimal(minutes, 0);
    const double secondValue = ExactDecimal(seconds, fractionDigits);
    if (minuteValue >= 60.0 || secondValue >= 60.0)
        return false;
    const double sum = ExactDecimal(degrees, 0) + minuteValue / 60.0 + secondValue / 3600.0;
    value = negative ? -sum : sum;
    return std::isfinite(value);
}

class CValueParser final : public CHostRefCounted<Plugin::IValueParser> {
public:
    CValueParser(EQuantity quantity, int unitCode)
        : quantity_(quantity), unitCode_(unitCode), dms_(quantity == EQuantity::Angle && unitCode == 1),
          internalUnit_(IsInternalUnit(quantity, unitCode)) {}

    bool Parse(const Plugin::WChar* text, double* value) override {
        if (text == nullptr || value == nullptr)
            return false;
        double read = 0.0;
        if (dms_) {
            if (ReadShortDms(text, read)) {
                *value = read;
                return true;
            }
        } else if (ReadShortNumber(text, read)) {
            // A number read in the internal unit is the value as it is: InUnit would give it back.
            if (internalUnit_) {
                *value = read;
                return true;
            }
            return Store(InUnit(quantity_, unitCode_, read), value);
        }
        return Store(ParseQuantity(quantity_, unitCode_, std::u16string_view(text)), value);
    }

private:
    static bool IsInternalUnit(EQuantity quantity, int unitCode) {
        switch (quantity) {
        case EQuantity::Length:
        case EQuantity::Temperature:
            return unitCode == 0;
        case EQuantity::Angle:
            return unitCode == 3;
        case EQuantity::Pressure:
            return unitCode == 1;
        }
        return false;
    }

    static bool Store(std::optional<double> result, double* value) {
        if (!result)
            return false;
        *value = *result;
        return true;
    }

    EQuantity quantity_;
    int unitCode_;
    bool dms_;
    bool internalUnit_; // the code's unit is the one values are kept in
};

} // namespace

std::optional<double> ParseNumber(std::u16string_view text) {
    text = TrimBlanks(text);
    const bool negative = TakeSign(text);
    double value = 0.0;
    if (!ReadDecimal(text, true, value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> ParseDottedDms(std::u16string_view text) {
    text = TrimBlanks(text);
    const bool negative = TakeSign(text);
    const std::size_t first = text.find(u'.');
    if (first == std::u16string_view::npos)
        return std::nullopt;
    const std::size_t second = text.find(u'.', first + 1);
    if (second == std::u16string_view::npos)
        return std::nullopt;
    // The seconds may have a fraction after a third point.
    double degrees = 0.0;
    double minutes = 0.0;
    double seconds = 0.0;
    if (!ReadDecimal(text.substr(0, first), false, degrees) ||
        !ReadDecimal(text.substr(first + 1, second - first - 1), false, minutes) ||
        !ReadDecimal(text.substr(second + 1), true, seconds) || minutes >= 60.0 || seconds >= 60.0)
        return std::nullopt;
    const double value = degrees + minutes / 60.0 + seconds / 3600.0;
    return Finite(negative ? -value : value);
}

std::optional<double> ParseQuantity(EQuantity quantity, int unitCode, std::u16string_view text) {
    if (quantity == EQuantity::Angle && unitCode == 1)
        return ParseDottedDms(text);
    const auto number = ParseNumber(text);
    if (!number)
        return std::nullopt;
    return InUnit(quantity, unitCode, *number);
}

CValueParserFactory::CValueParserFactory() = default;
CValueParserFactory::~CValueParserFactory() = default;

// The module asks for a parser for each value it reads; the parsers of the usual unit codes are made
// once and shared.
Plugin::IValueParser* CValueParserFactory::Make(EQuantity quantity, int unitCode) {
    if (unitCode < 0 || unitCode >= kCachedUnits)
        return MakeRef<CValueParser>(quantity, unitCode).Detach();
    CRef<Plugin::IValueParser>& cached = cache_[static_cast<std::size_t>(quantity)][unitCode];
    if (!cached)
        cached = CRef<Plugin::IValueParser>::Adopt(MakeRef<CValueParser>(quantity, unitCode).Detach());
    // Every parser in the cache is a CValueParser: its reference is taken without a virtual call.
    static_cast<CValueParser*>(cached.Get())->AddRef();
    return cached.Get();
}

} // namespace cli
