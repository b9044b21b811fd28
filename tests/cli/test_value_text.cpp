// The program's number texts, read and written. The parsers handed to the module read the usual texts
// in one pass of their own, and the writers write numbers without fmt's format layer; both must give
// exactly what the general forms give, on edge cases and on random texts and values.
#include "cli/convert/ValueParsers.h"
#include "cli/output/NumberText.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using cli::EQuantity;

// The same double, the sign of zero included.
bool Same(std::optional<double> a, std::optional<double> b) {
    if (!a || !b)
        return !a && !b;
    return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

// What the factory's parser reads from text, as a host sees it.
std::optional<double> ReadWith(cli::CValueParserFactory& factory, EQuantity quantity, int unitCode,
                               const std::u16string& text) {
    Plugin::IValueParser* parser = nullptr;
    switch (quantity) {
    case EQuantity::Angle:
        parser = factory.GetAngleParser(unitCode);
        break;
    case EQuantity::Length:
        parser = factory.GetLengthParser(unitCode);
        break;
    case EQuantity::Pressure:
        parser = factory.GetPressureParser(unitCode);
        break;
    case EQuantity::Temperature:
        parser = factory.GetTemperatureParser(unitCode);
        break;
    }
    double value = 0;
    const bool read = parser->Parse(text.c_str(), &value);
    parser->Release();
    return read ? std::optional<double>(value) : std::nullopt;
}

TEST(ValueParsers, TheModulesParsersReadWhatTheGeneralFormReads) {
    const std::u16string edges[] = {
        u"0",
        u"-0",
        u"+0",
        u"12",
        u"  12.5\t",
        u"\t-3.25 ",
        u"1.",
        u".5",
        u"1..2",
        u"1.2.3",
        u"1.2.3.4",
        u"1.2.3.",
        u"12.30.00",
        u"-12.59.59.99",
        u"12.60.00",
        u"12.00.60",
        u"12.5 9.00",
        u"12. 59.00",
        u"123456789012345",
        u"1234567890123456",
        u"12345678.1234567",
        u"12345678.12345678",
        u"0.000000000000001",
        u"1.000000000000000",
        u"000000000000000000059.5",
        u"359.59.59.999999999",
        u"1.59.123456789012345",
        u"1e3",
        u"1,5",
        u"+-1",
        u"- 1",
        u"",
        u"   ",
        u"12 3",
        u"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
        u"999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
        u"9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
        u"99999999999999999999999999999999999999999999999999999999999999999999999.5"};
    std::vector<std::u16string> texts(std::begin(edges), std::end(edges));
    // Digit runs that wrap a 64-bit mantissa: refused by their count, not read as what is left.
    texts.insert(texts.end(),
                 {u"18446744073709551616", u"18446744073709551617.5", u"123456789012345678901.0.0",
                  u"1.123456789012345678901.0", u"1.2.99999999999999999999"});
    std::mt19937 random(20);
    const std::u16string alphabet = u"0123456789012345678901234567890123456789....  +-\tx";
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        const std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    // Well-formed numbers and DMS angles with parts of up to 20 digits, around the 15 that are read
    // exactly as an integer.
    const auto digits = [&random](std::size_t count) {
        std::u16string part;
        for (std::size_t i = 0; i < count; ++i)
            part += static_cast<char16_t>(u'0' + random() % 10);
        return part;
    };
    for (int round = 0; round < 20000; ++round) {
        std::u16string text = random() % 4 == 0 ? u" " : u"";
        text += random() % 3 == 0 ? u"-" : u"";
        text += digits(1 + random() % 20);
        if (random() % 2 == 0)
            text += u"." + digits(1 + random() % 20);
        texts.push_back(text);
        texts.push_back(digits(1 + random() % 4) + u"." + digits(1 + random() % 3) + u"." +
                        digits(1 + random() % 10) + (random() % 2 ? u"." + digits(1 + random() % 10) : u""));
    }
    const auto factory = cli::MakeRef<cli::CValueParserFactory>();
    const EQuantity quantities[] = {EQuantity::Angle, EQuantity::Length, EQuantity::Pressure,
                                    EQuantity::Temperature};
    for (const EQuantity quantity : quantities)
        for (int unitCode = -1; unitCode <= 8; ++unitCode)
            for (const std::u16string& text : texts) {
                const std::optional<double> expected = cli::ParseQuantity(quantity, unitCode, text);
                ASSERT_TRUE(Same(ReadWith(*factory.Get(), quantity, unitCode, text), expected))
                    << "quantity " << static_cast<int>(quantity) << ", unit " << unitCode << ", text \""
                    << hostkit::Utf16ToUtf8(text) << "\"";
            }
}

std::string Shortest(double value) {
    char text[cli::kMaxShortestChars];
    return std::string(text, cli::WriteShortest(text, value));
}

TEST(NumberText, TheTextsAreFmtsTexts) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1e-3,
                                  std::nextafter(1e-3, 0.0),
                                  std::nextafter(1e-3, 1.0),
                                  1e8,
                                  std::nextafter(1e8, 0.0),
                                  -std::nextafter(1e8, 0.0),
                                  0.1,
                                  0.3,
                                  1.0 / 3.0,
                                  2.0 / 3.0 * 100,
                                  123456.7890125,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  1e15,
                                  1e16,
                                  123e-7,
                                  0.0005,
                                  -0.0004,
                                  0.05,
                                  2.5,
                                  0.125,
                                  99999999.9996,
                                  -99999999.999};
    // Around the digit counts of the whole part, and values of 16 and 17 digits.
    values.insert(values.end(), {9.5, 10.25, 9999999.875, 10000000.5, 12345678.000001, 0.1 + 0.2,
                                 std::nextafter(123.0, 200.0), std::nextafter(0.001, 1.0),
                                 std::nextafter(99999999.0, 0.0), 359.99999999999994});
    // Where "{}" turns to an exponent, subnormals, and whole numbers that doubles no longer hold
    // exactly.
    const double min = std::numeric_limits<double>::min();
    values.insert(values.end(), {1e-5,
                                 std::nextafter(1e-5, 0.0),
                                 std::nextafter(1e-5, 1.0),
                                 1e-4,
                                 std::nextafter(1e-4, 0.0),
                                 std::nextafter(1e-4, 1.0),
                                 9999999999999998.0,
                                 std::nextafter(1e16, 0.0),
                                 std::nextafter(1e16, 1e300),
                                 1e17,
                                 min,
                                 std::nextafter(min, 0.0),
                                 -std::nextafter(min, 0.0),
                                 min / 3,
                                 1e-310,
                                 9007199254740992.0,
                                 9007199254740994.0,
                                 9007199254740993.0,
                                 1e22,
                                 1e23,
                                 18446744073709551616.0,
                                 123456789012345678.0});
    std::mt19937_64 random(21);
    for (int round = 0; round < 50000; ++round) {
        // Any bits; decimals of a few places, as lengths are; sums as angles in DMS are read into.
        std::uint64_t bits = random();
        double any = 0;
        std::memcpy(&any, &bits, sizeof any);
        values.push_back(any);
        const double places[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e9};
        values.push_back(static_cast<double>(random() % 2000000000) / places[random() % 9] *
                         (random() % 2 ? 1 : -1));
        values.push_back(static_cast<double>(random() % 360) + static_cast<double>(random() % 60) / 60.0 +
                         static_cast<double>(random() % 60000) / 1000 / 3600.0);
        values.push_back(
            std::ldexp(static_cast<double>(random() % 1000000 + 1), static_cast<int>(random() % 60) - 40));
    }
    // The doubles beside those, which are no short decimals, and powers of two with theirs, where the
    // spacing of doubles changes.
    for (std::size_t k = 0, count = values.size(); k < count; ++k) {
        values.push_back(std::nextafter(values[k], 0.0));
        values.push_back(std::nextafter(values[k], values[k] < 0 ? -1e300 : 1e300));
    }
    for (int exponent = -12; exponent <= 28; ++exponent) {
        const double power = std::ldexp(1.0, exponent);
        values.insert(values.end(),
                      {power, -power, std::nextafter(power, 0.0), std::nextafter(power, 1e300)});
    }
    for (const double value : values) {
        const std::string text = Shortest(value);
        ASSERT_EQ(text, fmt::format("{}", value)) << "bits of the value: " << std::hexfloat << value;
        if (std::isfinite(value)) {
            ASSERT_TRUE(Same(std::strtod(text.c_str(), nullptr), value)) << text;
        }
        // Fixed decimals of the largest values take fmt long and add nothing: they go to fmt itself.
        for (const int decimals : {1, 3}) {
            if (std::fabs(value) >= 1e20)
                continue;
            std::string fixed = "kept ";
            cli::AppendFixed(fixed, value, decimals);
            ASSERT_EQ(fixed, "kept " + fmt::format("{:.{}f}", value, decimals))
                << "bits of the value: " << std::hexfloat << value;
        }
    }
}

// From 1e-3 to 1e8 the shortest digits are the writer's own: at the ends of every power of two, where
// the doubles' spacing halves below; around the powers of ten, where the digits before the point grow;
// on doubles of few binary places, where the value is halfway between two texts; on decimals of 7 to
// 17 places; and on every angle to the second (three fractions of seconds each) summed as DMS is.
TEST(NumberText, ShortestDigitsAreFmtsFromOneThousandthToOneHundredMillion) {
    std::vector<double> values;
    for (int e = -10; e <= 26; ++e)
        for (const double m : {0.0, 1.0, 2.0, 3.0, 0x1p52 - 2, 0x1p52 - 1}) {
            values.push_back(std::ldexp(1.0 + m * 0x1p-52, e));
            values.push_back(std::nextafter(std::ldexp(1.0, e), 0.0));
        }
    for (double power = 1e-3; power <= 1e8; power *= 10) {
        double below = power;
        double above = power;
        for (int step = 0; step < 20; ++step) {
            values.push_back(below = std::nextafter(below, 0.0));
            values.push_back(above = std::nextafter(above, 1e300));
        }
        values.push_back(power);
    }
    std::mt19937_64 random(23);
    for (int round = 0; round < 30000; ++round) {
        const auto odd = static_cast<double>((random() >> (11 + random() % 53)) | 1);
        values.push_back(std::ldexp(odd, -static_cast<int>(random() % 64)));
        const double places[] = {1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
        values.push_back(static_cast<double>(random() % 100000000000000000) / places[random() % 11]);
    }
    for (int degrees = 0; degrees < 360; ++degrees)
        for (int minutes = 0; minutes < 60; ++minutes) {
            const double whole = degrees + minutes / 60.0;
            values.insert(values.end(), {whole + static_cast<double>(random() % 60) / 3600.0,
                                         whole + static_cast<double>(random() % 600) / 10 / 3600.0,
                                         whole + static_cast<double>(random() % 6000) / 100 / 3600.0});
        }
    for (const double value : values) {
        if (!(value >= 1e-3 && value < 1e8))
            continue;
        ASSERT_EQ(Shortest(value), fmt::format("{}", value))
            << "bits of the value: " << std::hexfloat << value;
        ASSERT_EQ(Shortest(-value), fmt::format("{}", -value))
            << "bits of the value: " << std::hexfloat << value;
    }
}

TEST(NumberText, CountsAreTheirDecimalDigits) {
    std::vector<std::uint32_t> counts = {0,     1,        9,         10,        99,         100,       9999,
                                         10000, 99999999, 100000000, 999999999, 1000000000, UINT32_MAX};
    std::mt19937 random(22);
    for (int round = 0; round < 10000; ++round)
        counts.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
    for (const std::uint32_t count : counts) {
        char text[16];
        ASSERT_EQ(std::string(text, cli::WriteCount(text, count)), std::to_string(count));
    }
}

} // namespace
