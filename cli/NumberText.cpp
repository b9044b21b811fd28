#include "NumberText.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace cli {

namespace {

// "00" to "99": two digits per step.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void WritePair(char* at, unsigned pair) { std::memcpy(at, kDigitPairs + 2 * pair, 2); }

// The digits of n written so that they end at end; gives where they begin. Eight digits at a time in
// 32 bits, where a division by a constant is cheapest.
char* DigitsBefore(char* end, std::uint64_t n) {
    while (n >= 100000000) {
        auto low = static_cast<std::uint32_t>(n % 100000000);
        n /= 100000000;
        for (int k = 0; k < 4; ++k) {
            end -= 2;
            WritePair(end, low % 100);
            low /= 100;
        }
    }
    auto rest = static_cast<std::uint32_t>(n);
    while (rest >= 100) {
        end -= 2;
        WritePair(end, rest % 100);
        rest /= 100;
    }
    if (rest >= 10) {
        end -= 2;
        WritePair(end, rest);
    } else {
        *--end = static_cast<char>('0' + rest);
    }
    return end;
}

// A whole number of millionths, the usual value of a recording (lengths to the millimetre, angles of
// a few decimals), as digits directly. Below 1e8 a millionth is larger than the spacing of doubles, so
// that number is the only one of its decimals that reads back as the value, and with its trailing
// zeros taken off it is the shortest; from 1e-3 on, "{}" writes it without an exponent. nullptr when
// the value is not such a number.
char* WriteMillionths(char* out, double value, double magnitude) {
    // Rounded any way: the test below decides whether it is the value.
    const auto millionths = static_cast<std::uint64_t>(magnitude * 1e6 + 0.5);
    if (static_cast<double>(millionths) / 1e6 != magnitude)
        return nullptr;
    if (value < 0)
        *out++ = '-';
    // At most eight digits before the point, ending in the middle of the scratch, so that one copy of
    // a fixed length takes them.
    char scratch[16] = {};
    char* const wholeEnd = scratch + 8;
    const char* const whole = DigitsBefore(wholeEnd, millionths / 1000000);
    std::memcpy(out, whole, 8);
    out += wholeEnd - whole;
    auto fraction = static_cast<std::uint32_t>(millionths % 1000000);
    if (fraction == 0)
        return out;
    *out = '.';
    WritePair(out + 5, fraction % 100);
    WritePair(out + 3, fraction / 100 % 100);
    WritePair(out + 1, fraction / 10000);
    out += 7;
    while (out[-1] == '0')
        --out;
    return out;
}

} // namespace

// Most lengths of a recording are whole millimetres and most temperatures and pressures whole tenths:
// below 1e8 such a value is the double nearest to its decimal, less than 1e-8 away, so rounding it to
// those decimals gives that decimal, written here directly. Other values go through fmt.
char* WriteFixed(char* out, double value, int decimals) {
    const double magnitude = std::fabs(value);
    const double scale = decimals == 3 ? 1e3 : 1e1;
    if ((decimals == 1 || decimals == 3) && magnitude < 1e8) {
        // Rounded any way: the test below decides whether it is the value.
        const auto scaled = static_cast<std::uint64_t>(magnitude * scale + 0.5);
        if (static_cast<double>(scaled) / scale == magnitude) {
            char* end = out;
            if (std::signbit(value))
                *end++ = '-';
            const std::uint64_t unit = decimals == 3 ? 1000 : 10;
            char scratch[16] = {};
            char* const wholeEnd = scratch + 8;
            const char* const whole = DigitsBefore(wholeEnd, scaled / unit);
            std::memcpy(end, whole, 8);
            end += wholeEnd - whole;
            *end++ = '.';
            auto fraction = static_cast<std::uint32_t>(scaled % unit);
            if (decimals == 3) {
                end[0] = static_cast<char>('0' + fraction / 100);
                WritePair(end + 1, fraction % 100);
                end += 3;
            } else {
                *end++ = static_cast<char>('0' + fraction);
            }
            return end;
        }
    }
    if (magnitude < 1e15)
        return decimals == 3 ? fmt::format_to(out, FMT_COMPILE("{:.3f}"), value)
                             : fmt::format_to(out, FMT_COMPILE("{:.1f}"), value);
    return fmt::format_to(out, "{:.{}f}", value, decimals);
}

void AppendFixed(std::string& out, double value, int decimals) {
    char text[kMaxFixedChars];
    out.append(text, static_cast<std::size_t>(WriteFixed(text, value, decimals) - text));
}

// From 1e-3 to 1e8 "{}" writes the shortest digits without an exponent: the digits with the point
// among them, or "0." and zeros before them. Those digits come from fmt's own shortest-digits routine,
// the one its "{}" uses, so the text is the same; only the formatting layer around it is skipped.
// Other values, rare in a recording, go through fmt itself.
char* WriteShortest(char* out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-3 && magnitude < 1e8))
        return fmt::format_to(out, FMT_COMPILE("{}"), value);
    if (char* const end = WriteMillionths(out, value, magnitude))
        return end;
    const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
    // At most 17 digits, ending at the middle of the scratch: the copies below take fixed lengths,
    // which the compiler makes into a few moves, and stay inside it.
    char scratch[48] = {};
    char* const digitsEnd = scratch + 24;
    const char* const digits = DigitsBefore(digitsEnd, decimal.significand);
    const int count = static_cast<int>(digitsEnd - digits);
    // The value is digits * 10^exponent; point is where the decimal point goes among the digits.
    const int point = count + decimal.exponent;
    if (value < 0)
        *out++ = '-';
    if (point >= count) {
        // Not reached: whole numbers below 1e8 are whole millionths. The general form, to be sure.
        std::memcpy(out, digits, static_cast<std::size_t>(count));
        out += count;
        std::memset(out, '0', static_cast<std::size_t>(point - count));
        return out + (point - count);
    }
    if (point > 0) {
        // Below 1e8: at most eight digits before the point.
        std::memcpy(out, digits, 8);
        out[point] = '.';
        std::memcpy(out + point + 1, digits + point, 16);
        return out + count + 1;
    }
    // From 1e-3 on: at most two zeros after the point.
    std::memcpy(out, "0.00", 4);
    out += 2 - point;
    std::memcpy(out, digits, 24);
    return out + count;
}

} // namespace cli
