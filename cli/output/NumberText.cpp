#include "cli/output/NumberText.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

// The digit writers below are a few instructions each and run for every number of the output: a
// call would cost a good part of what they do.
#if defined(__GNUC__)
#define ELTA_DIGITS_INLINE inline __attribute__((always_inline))
#else
#define ELTA_DIGITS_INLINE inline
#endif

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

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ELTA_DIGIT_LANES 1

// The eight digits of n < 1e8 as the values 0 to 9 in the bytes of a word, the first digit in its
// lowest byte: the halves of four digits in its two 32-bit lanes, then each split in two by a
// multiply and shift that divides by 100 for numbers below 10000, and those again by one that divides
// by 10 below 100; no lane carries into the next. A word of them is written with one store and
// shifted in a register past leading zeros: a copy from where it was just stored to somewhere not a
// multiple of eight bytes away would wait for that store to reach the cache.
ELTA_DIGITS_INLINE std::uint64_t DigitLanes(std::uint32_t n) {
    std::uint64_t lanes = n / 10000 | static_cast<std::uint64_t>(n % 10000) << 32;
    std::uint64_t high = (lanes * 10486 >> 20) & 0x0000007F0000007F;
    lanes = high | (lanes - high * 100) << 16;
    high = (lanes * 103 >> 10) & 0x000F000F000F000F;
    return high | (lanes - high * 10) << 8;
}

constexpr std::uint64_t kZeroDigits = 0x3030303030303030;

// The digits of n < 1e8 at out without leading zeros, one digit at least; eight bytes are written.
ELTA_DIGITS_INLINE char* WriteUpToEight(char* out, std::uint32_t n) {
    const std::uint64_t lanes = DigitLanes(n);
    const int leading = __builtin_ctzll(lanes | std::uint64_t{1} << 56) / 8;
    const std::uint64_t text = (lanes | kZeroDigits) >> (8 * leading);
    std::memcpy(out, &text, 8);
    return out + 8 - leading;
}
#endif

// The eight digits of n < 1e8 at at, leading zeros included.
ELTA_DIGITS_INLINE void WriteEight(char* at, std::uint32_t n) {
#ifdef ELTA_DIGIT_LANES
    const std::uint64_t text = DigitLanes(n) | kZeroDigits;
    std::memcpy(at, &text, 8);
#else
    const std::uint32_t high = n / 10000;
    const std::uint32_t low = n % 10000;
    WritePair(at, high / 100);
    WritePair(at + 2, high % 100);
    WritePair(at + 4, low / 100);
    WritePair(at + 6, low % 100);
#endif
}

// The number of digits of n < 1e8, by a few comparisons instead of a division per digit.
[[maybe_unused]] int CountDigits(std::uint32_t n) {
    if (n < 10000)
        return n < 100 ? (n < 10 ? 1 : 2) : (n < 1000 ? 3 : 4);
    return n < 1000000 ? (n < 100000 ? 5 : 6) : (n < 10000000 ? 7 : 8);
}

// A whole number of millionths, the usual value of a recording (lengths to the millimetre, angles of
// a few decimals), as digits directly. Below 1e8 a millionth is larger than the spacing of doubles, so
// that number is the only one of its decimals that reads back as the value, and with its trailing
// zeros taken off it is the shortest; from 1e-3 on, "{}" writes it without an exponent. nullptr when
// the value is not such a number.
char* WriteMillionths(char* out, double value, double magnitude) {
    // Rounded any way: the test below decides whether it is the value. Below 1e14 the count fits a
    // signed integer, whose conversions to and from double are single instructions.
    const auto millionths = static_cast<std::int64_t>(magnitude * 1e6 + 0.5);
    if (static_cast<double>(millionths) / 1e6 != magnitude)
        return nullptr;
    if (value < 0)
        *out++ = '-';
    const auto whole = static_cast<std::uint32_t>(millionths / 1000000);
    const auto fraction = static_cast<std::uint32_t>(millionths % 1000000);
#ifdef ELTA_DIGIT_LANES
    out = WriteUpToEight(out, whole);
    if (fraction == 0)
        return out;
    // Six digits and two zeros: the zeros at its end are the word's highest zero bytes.
    const std::uint64_t lanes = DigitLanes(fraction * 100);
    const std::uint64_t text = lanes | kZeroDigits;
    *out = '.';
    std::memcpy(out + 1, &text, 8);
    return out + 1 + (8 - __builtin_clzll(lanes) / 8);
#else
    // At most eight digits before the point: written with their leading zeros, then copied from the
    // first that counts, by one copy of a fixed length.
    char digits[16] = {};
    WriteEight(digits, whole);
    const int count = CountDigits(whole);
    std::memcpy(out, digits + 8 - count, 8);
    out += count;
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
#endif
}

#ifdef __SIZEOF_INT128__
#define ELTA_EXACT_DECIMALS 1

__extension__ typedef unsigned __int128 Wide;

// A value as significand * 10^exponent, the significand without trailing zeros.
struct Decimal {
    std::uint64_t significand;
    int exponent;
};

// Doubles from 1e-3 to 1e8 are normal: magnitude = m * 2^(e - 52), m from 2^52 to 2^53, e from -10
// to 26. Their digits are counted on the grid of 10^-grid with magnitude * 10^grid from 1e16 to 1e17:
// 17 digits, where the nearest one always reads back.
constexpr int kFirstExponent = -10;
constexpr int kLastExponent = 26;
constexpr std::uint64_t kHidden = std::uint64_t{1} << 52;

constexpr Wide Power(Wide base, int exponent) {
    Wide power = 1;
    for (int k = 0; k < exponent; ++k)
        power *= base;
    return power;
}

// The doubles of one exponent: below threshold (an m) their grid is grid, from it on grid - 1 (at the
// power of ten that the binade may hold), and spacing is the distance between two of them on the
// grid, 2^(e - 52) * 10^grid, in fixed point with 64 bits after the point: 5^grid * 2^(e + grid + 12),
// exact, as e + grid + 12 is above 20.
struct Binade {
    std::uint64_t threshold = 0;
    int grid = 0;
    Wide spacing[2] = {};
};

struct Binades {
    Binade of[kLastExponent - kFirstExponent + 1] = {};
    constexpr Binades() {
        for (int e = kFirstExponent; e <= kLastExponent; ++e) {
            // The first power of ten above 2^e, 10^p: the binade's values from 10^(p - 1) up.
            int p = -4;
            while (!Above(p, e))
                ++p;
            Binade& binade = of[e - kFirstExponent];
            binade.grid = 17 - p;
            // m * 2^(e - 52) >= 10^p from 10^p * 2^(52 - e), rounded up: 2^53 or more when 10^p is beyond.
            binade.threshold = static_cast<std::uint64_t>(
                p >= 0 ? Power(10, p) << (52 - e)
                       : ((Wide{1} << (52 - e)) + Power(10, -p) - 1) / Power(10, -p));
            for (int upper = 0; upper < 2; ++upper) {
                const int grid = binade.grid - upper;
                binade.spacing[upper] = Power(5, grid) << (e + grid + 12);
            }
        }
    }
    // Whether 10^p > 2^e.
    static constexpr bool Above(int p, int e) {
        const Wide ten = Power(10, p > 0 ? p : 0) * (Wide{1} << (e < 0 ? -e : 0));
        const Wide two = (Wide{1} << (e > 0 ? e : 0)) * Power(10, p < 0 ? -p : 0);
        return ten > two;
    }
};
constexpr Binades kBinades;

// The shortest decimal that reads back as magnitude, the nearest of them to it, ties to an even
// significand: what "{}" writes, for magnitudes from 1e-3 to 1e8. On the grid the value and the
// halfway points to its neighbours are exact in the fixed point of the spacings (below 2^121), so no
// step rounds.
Decimal ShortestDecimal(double magnitude) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int e = static_cast<int>(bits >> 52) - 1023;
    const std::uint64_t m = (bits & (kHidden - 1)) | kHidden;
    const Binade& binade = kBinades.of[e - kFirstExponent];
    const int upper = m >= binade.threshold ? 1 : 0;
    // Both loaded and one chosen: the load need not wait for the comparison.
    const Wide spacing = upper != 0 ? binade.spacing[1] : binade.spacing[0];
    // m * spacing: the high half of the spacing times m is needed only below 2^64 of the product.
    const Wide value = Wide{m} * static_cast<std::uint64_t>(spacing) +
                       (Wide{m * static_cast<std::uint64_t>(spacing >> 64)} << 64);
    // Texts within half the spacing of the value read back as magnitude. Two things that would change
    // that never come here: a halfway point has 53 - e decimal places, more than a grid's, so no text is
    // on one; and the powers of two, whose neighbour below is nearer, are decimals of at most nine
    // places from 2^-9 to 2^26, their own shortest text.
    const Wide half = spacing >> 1;
    // The grid's integers between the halfway points, from low to high.
    const auto low = static_cast<std::uint64_t>((value - half) >> 64) + 1;
    const auto high = static_cast<std::uint64_t>((value + half) >> 64);
    // The most trailing zeros among them: the largest unit = 10^places with a multiple from low to high.
    // Most values have 16 or 17 digits, as often one as the other: whether a ten or a hundred fits is
    // found without a branch, which would be mispredicted half the time.
    const auto whole = static_cast<std::uint64_t>(value >> 64);
    const auto fraction = static_cast<std::uint64_t>(value);
    const bool tens = high / 10 * 10 >= low;
    const bool hundreds = high / 100 * 100 >= low;
    int places = int{tens} + int{hundreds};
    std::uint64_t unit = hundreds ? 100 : tens ? 10 : 1;
    std::uint64_t significand = hundreds ? whole / 100 : tens ? whole / 10 : whole;
    if (hundreds) {
        for (std::uint64_t top = high / 100; top / 10 * (unit * 10) >= low; top /= 10) {
            unit *= 10;
            significand /= 10;
            ++places;
        }
    }
    // The multiple nearest the value, ties to even: between low and high too, as it is no farther from
    // the value than the multiple found there. Twice the rest against the unit, the fraction's first bit
    // with the rest.
    const std::uint64_t twiceRest = 2 * (whole - significand * unit) + (fraction >> 63);
    const bool beyondHalf = fraction << 1 != 0;
    significand += (twiceRest > unit) | ((twiceRest == unit) & (beyondHalf | (significand % 2 != 0)));
    return {significand, places - (binade.grid - upper)};
}
#endif

} // namespace

char* WriteCount(char* out, std::uint32_t n) {
    char digits[16] = {};
    if (n >= 100000000) {
        // Nine or ten digits: the two highest as a pair, then eight.
        const auto top = n / 100000000;
        WritePair(digits, top);
        WriteEight(digits + 2, n % 100000000);
        const int count = top >= 10 ? 10 : 9;
        std::memcpy(out, digits + 10 - count, 10);
        return out + count;
    }
#ifdef ELTA_DIGIT_LANES
    return WriteUpToEight(out, n);
#else
    WriteEight(digits, n);
    const int count = CountDigits(n);
    std::memcpy(out, digits + 8 - count, 8);
    return out + count;
#endif
}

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
            if (std::signbit(value))
                *out++ = '-';
            const std::uint64_t unit = decimals == 3 ? 1000 : 10;
            char scratch[16] = {};
            char* const wholeEnd = scratch + 8;
            const char* const whole = DigitsBefore(wholeEnd, scaled / unit);
            std::memcpy(out, whole, 8);
            out += wholeEnd - whole;
            *out++ = '.';
            auto fraction = static_cast<std::uint32_t>(scaled % unit);
            if (decimals == 3) {
                out[0] = static_cast<char>('0' + fraction / 100);
                WritePair(out + 1, fraction % 100);
                return out + 3;
            }
            *out++ = static_cast<char>('0' + fraction);
            return out;
        }
    }
    if (magnitude < 1e15)
        return decimals == 3 ? fmt::format_to(out, FMT_COMPILE("{:.3f}"), value)
                             : fmt::format_to(out, FMT_COMPILE("{:.1f}"), value);
    // At most 309 digits before the point.
    return fmt::format_to(out, "{:.{}f}", value, decimals == 3 ? 3 : 1);
}

void AppendFixed(std::string& out, double value, int decimals) {
    char text[kMaxFixedChars];
    out.append(text, WriteFixed(text, value, decimals));
}

// From 1e-3 to 1e8 "{}" writes the shortest digits without an exponent: the digits with the point
// among them, or "0." and zeros before them. Those digits are worked out here, exactly: through fmt's
// public interface an angle costs about three times as much. Other values, rare in a recording, and
// every value where the compiler has no 128-bit integers, go through fmt itself.
char* WriteShortest(char* out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-3 && magnitude < 1e8)) {
        // Zero is frequent (a first direction): "{}" writes it as "0" or "-0".
        if (magnitude == 0) {
            if (std::signbit(value))
                *out++ = '-';
            *out++ = '0';
            return out;
        }
        return fmt::format_to(out, FMT_COMPILE("{}"), value);
    }
    if (char* const end = WriteMillionths(out, value, magnitude))
        return end;
#ifndef ELTA_EXACT_DECIMALS
    return fmt::format_to(out, FMT_COMPILE("{}"), value);
#else
    const Decimal decimal = ShortestDecimal(magnitude);
    const std::uint64_t significand = decimal.significand;
#ifdef ELTA_DIGIT_LANES
    if (significand >= 1000000000000000 && significand < 100000000000000000) {
        // The usual case here, an angle read from DMS: 16 or 17 digits, the point among the first
        // nine. Written from words held in registers: the first digit of 17, then eight and eight,
        // the digits after the point stored once more one place further on. Nothing written is read
        // back, which would wait for the stores.
        const int wide = significand >= 10000000000000000 ? 1 : 0;
        const int point = 16 + wide + decimal.exponent;
        if (point >= 1 && point <= 8) {
            *out = '-';
            out += value < 0 ? 1 : 0;
            const std::uint64_t rest = significand % 10000000000000000;
            const std::uint64_t high = DigitLanes(static_cast<std::uint32_t>(rest / 100000000)) | kZeroDigits;
            const std::uint64_t low = DigitLanes(static_cast<std::uint32_t>(rest % 100000000)) | kZeroDigits;
            out[0] = static_cast<char>('0' + significand / 10000000000000000);
            std::memcpy(out + wide, &high, 8);
            out[point] = '.';
            // The digits of high after the point, in two shifts: all eight of them may go.
            const auto before = static_cast<unsigned>(4 * (point - wide));
            const std::uint64_t after = high >> before >> before;
            std::memcpy(out + point + 1, &after, 8);
            std::memcpy(out + wide + 9, &low, 8);
            return out + 17 + wide;
        }
    }
#endif
    // At most 17 digits, ending at the middle of the scratch: the copies below take fixed lengths,
    // which the compiler makes into a few moves, and stay inside it.
    char scratch[48] = {};
    char* const digitsEnd = scratch + 24;
    const char* digits = nullptr;
    if (significand >= 100000000 && significand < 100000000000000000) {
        // Nine to 17 digits (and where words of digits are not written above, the usual angle of 16
        // or 17): written as 17 with their leading zeros, eight at a time, from the first that counts.
        char* const first = digitsEnd - 17;
        *first = static_cast<char>('0' + significand / 10000000000000000);
        const std::uint64_t rest = significand % 10000000000000000;
        WriteEight(first + 1, static_cast<std::uint32_t>(rest / 100000000));
        WriteEight(first + 9, static_cast<std::uint32_t>(rest % 100000000));
        digits = first;
        while (*digits == '0')
            ++digits;
    } else {
        digits = DigitsBefore(digitsEnd, significand);
    }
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
#endif
}

} // namespace cli
