#include "NumberText.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace cli {

namespace {

// A whole number of millionths, the usual value of a recording (lengths to the millimetre, angles of
// a few decimals), as digits directly. Below 1e8 a millionth is larger than the spacing of doubles, so
// that number is the only one of its decimals that reads back as the value, and with its trailing
// zeros taken off it is the shortest; from 1e-3 on, "{}" writes it without an exponent. nullptr when
// the value is not such a number.
char* WriteMillionths(char* out, double value, double magnitude) {
    // Rounded any way: the test below decides whether it is the value.
    const auto millionths = static_cast<std::int64_t>(magnitude * 1e6 + 0.5);
    if (static_cast<double>(millionths) / 1e6 != magnitude)
        return nullptr;
    if (value < 0)
        *out++ = '-';
    out = std::to_chars(out, out + 24, millionths / 1000000).ptr;
    auto fraction = static_cast<int>(millionths % 1000000);
    if (fraction == 0)
        return out;
    int places = 6;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    *out++ = '.';
    for (int k = places - 1; k >= 0; --k) {
        out[k] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return out + places;
}

} // namespace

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
    char digits[24];
    const int count =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, decimal.significand).ptr - digits);
    // The value is digits * 10^exponent; point is where the decimal point goes among the digits.
    const int point = count + decimal.exponent;
    if (value < 0)
        *out++ = '-';
    if (point >= count) {
        std::memcpy(out, digits, static_cast<std::size_t>(count));
        out += count;
        std::memset(out, '0', static_cast<std::size_t>(point - count));
        return out + (point - count);
    }
    if (point > 0) {
        std::memcpy(out, digits, static_cast<std::size_t>(point));
        out += point;
        *out++ = '.';
        std::memcpy(out, digits + point, static_cast<std::size_t>(count - point));
        return out + (count - point);
    }
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', static_cast<std::size_t>(-point));
    out += -point;
    std::memcpy(out, digits, static_cast<std::size_t>(count));
    return out + count;
}

} // namespace cli
