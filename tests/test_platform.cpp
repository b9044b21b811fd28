// The platform layer: host strings, the string table, code-page conversion, the HRESULT error.
#include "platform/CodePage.h"
#include "platform/HResult.h"
#include "platform/HostString.h"
#include "platform/StringTable.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

TEST(HostString, HasTheBstrLayout) {
    Plugin::HostString text = platform::SysAllocString(u"Абв");
    ASSERT_NE(text, nullptr);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - 4, 4);
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(text[3], u'\0');
    EXPECT_EQ(std::u16string(text), u"Абв");
    platform::SysFreeString(text);
    platform::SysFreeString(nullptr);
    EXPECT_EQ(platform::SysAllocString(static_cast<const Plugin::WChar*>(nullptr)), nullptr);
}

#ifndef _WIN32
TEST(HostString, InteroperatesWithAHostThatUsesMalloc) {
    // A host string built by the host itself: malloc of 4 + bytes + 2, pointer after the count.
    auto* block = static_cast<unsigned char*>(std::malloc(4 + 4 + 2));
    const std::uint32_t bytes = 4;
    std::memcpy(block, &bytes, 4);
    const char16_t chars[3] = {u'o', u'k', 0};
    std::memcpy(block + 4, chars, 6);
    auto* text = reinterpret_cast<Plugin::HostString>(block + 4);
    EXPECT_EQ(platform::SysStringLen(text), 2u);
    platform::SysFreeString(text); // freed by the module's function: no leak, no mismatch

    Plugin::HostString ours = platform::SysAllocString(u"x");
    std::free(reinterpret_cast<unsigned char*>(ours) - 4); // and the other way round
}
#endif

TEST(StringTable, HoldsTheModuleTexts) {
    const std::pair<unsigned, std::u16string> expected[] = {
        {101, u"Ошибка при открытии файла"},
        {102, u"Тип прибора"},
        {103, u"Строка  содержит данные в неизвестном формате"},
        {104, u"%s : нет пробела"},
        {105, u"%s : нет единицы измерения"},
        {108, u"Начало"},
        {109, u"Длина"},
        {110, u"Неверное числовое значение"},
        {111, u"Ошибка"},
        {112, u"Неверные настройки формата"},
        {113, u"Чтение имени для Elta REC500 & M5"},
        {114, u"Чтение кода для Elta REC500 & M5"},
        {115, u"%s : неизвестная единица измерения"},
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ(platform::LoadResourceString(id), text) << id;
}

TEST(StringTable, UnknownIdRaisesAnHResult) {
    try {
        platform::LoadResourceString(106);
        FAIL() << "no exception";
    } catch (const std::exception& error) { // a host catches it as std::exception
        const auto* hr = dynamic_cast<const platform::CHResultError*>(&error);
        ASSERT_NE(hr, nullptr);
        EXPECT_LT(hr->Code(), 0);
    }
}

TEST(CodePage, ConvertsCyrillicBytes) {
    std::u16string out;
    const char bytes[] = "\xC0\xE0\xA8\xB8\xB9 A\x7F";
    platform::AnsiToWide(bytes, sizeof bytes - 1, out);
    EXPECT_EQ(out, u"АаЁё№ A\x7F");

    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    platform::AnsiToWide(all.data(), all.size(), out);
    ASSERT_EQ(out.size(), 255u);
    EXPECT_EQ(out[0xC0 - 1], u'\u0410');
    EXPECT_EQ(out[0xFF - 1], u'\u044F');
    EXPECT_EQ(out[0x88 - 1], u'\u20AC');
}

// A text converts to what its bytes convert to one by one, whatever its length and wherever its
// bytes of the upper half stand (the widening goes by blocks and ends on one that overlaps).
TEST(CodePage, ConvertsAsByteByByte) {
    std::mt19937 random(17);
    std::u16string out;
    std::u16string one;
    for (std::size_t length = 0; length <= 48; ++length)
        for (int round = 0; round < 40; ++round) {
            // Upper-half bytes in many blocks, in a few, or in none.
            const unsigned highOneIn = round % 3 == 0 ? 4 : round % 3 == 1 ? 40 : 0;
            std::string bytes;
            for (std::size_t k = 0; k < length; ++k)
                bytes += static_cast<char>(highOneIn != 0 && random() % highOneIn == 0 ? 0x80 + random() % 128
                                                                                       : 1 + random() % 127);
            std::u16string expected;
            for (const char b : bytes) {
                platform::AnsiToWide(&b, 1, one);
                expected += one;
            }
            platform::AnsiToWide(bytes.data(), bytes.size(), out);
            ASSERT_EQ(out, expected) << "length " << length << ", round " << round;
        }
}

#ifndef _WIN32
// The block-wise widening writes what AnsiToWide gives, whatever lies after the text, and stays
// inside the slack it is allowed.
TEST(CodePage, WidensByBlocksAsAnsiToWide) {
    std::mt19937 random(32);
    std::u16string expected;
    for (std::size_t length = 0; length <= 100; ++length)
        for (int round = 0; round < 20; ++round) {
            const unsigned highOneIn = round % 3 == 0 ? 3 : round % 3 == 1 ? 50 : 0;
            std::string bytes;
            for (std::size_t k = 0; k < length + platform::kWidenSlack; ++k)
                bytes += static_cast<char>(k >= length || (highOneIn != 0 && random() % highOneIn == 0)
                                               ? 0x80 + random() % 128
                                               : 1 + random() % 127);
            platform::AnsiToWide(bytes.data(), length, expected);
            constexpr char16_t kGuard = u'\uFFFF';
            std::u16string out(length + platform::kWidenSlack + 8, kGuard);
            platform::WidenBlocks(bytes.data(), length, out.data());
            ASSERT_EQ(out.substr(0, length), expected) << "length " << length << ", round " << round;
            EXPECT_EQ(out.substr(length + platform::kWidenSlack), std::u16string(8, kGuard)) << length;
        }
}
#endif

TEST(CodePage, StopsAtTheFirstNul) {
    std::u16string out = u"old";
    const char bytes[] = {'A', 'B', '\0', 'C'};
    platform::AnsiToWide(bytes, sizeof bytes, out);
    EXPECT_EQ(out, u"AB");
    platform::AnsiToWide(bytes, 0, out);
    EXPECT_EQ(out, u"");
}

TEST(HResultError, CarriesItsCode) {
    try {
        platform::ThrowHResult(platform::kE_OUTOFMEMORY);
    } catch (const platform::CHResultError& error) {
        EXPECT_EQ(static_cast<std::uint32_t>(error.Code()), 0x8007000EU);
        EXPECT_STREQ(error.what(), "HRESULT 0x8007000E (E_OUTOFMEMORY)");
    }
    EXPECT_EQ(static_cast<std::uint32_t>(platform::kE_INVALIDARG), 0x80070057U);
    EXPECT_EQ(static_cast<std::uint32_t>(platform::kE_FAIL), 0x80004005U);
}

#ifndef _WIN32
// Names on this platform are bytes: a lone U+DC80 to U+DCFF stands for a byte that is not UTF-8.
TEST(TextFile, OpensNamesThatAreNotUtf8) {
    const std::string folder = ::testing::TempDir();
    const auto write = [&folder](const std::string& name, const char* text) {
        std::ofstream(folder + name, std::ios::binary) << text;
    };
    write("caf\xE9.dat", "latin1\n");
    write("caf\xC3\xA9.dat", "utf8\n");
    write("\xFF\x80.dat", "bytes\n");
    const std::u16string base(folder.begin(), folder.end()); // the test folder's name is ASCII
    const struct {
        std::u16string name;
        const char* line; // nullptr: not opened
    } cases[] = {
        {u"caf\xDCE9.dat", "latin1"},   {u"caf\u00E9.dat", "utf8"},
        {u"\xDCFF\xDC80.dat", "bytes"}, {u"caf\xDC69.dat", nullptr}, // below U+DC80: no byte of that kind
        {u"caf\xD800.dat", nullptr},                                 // a lone high surrogate
        {u"caf\xDD00.dat", nullptr},                                 // past U+DCFF
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        platform::CTextFile file;
        const bool opened = file.Open(base + c.name);
        EXPECT_EQ(opened, c.line != nullptr);
        if (opened && c.line != nullptr) {
            platform::CTextBytes text;
            file.ReadAll(text);
            EXPECT_EQ(std::string(text.data(), text.size()), std::string(c.line) + "\n");
        }
    }
}
#endif

} // namespace
