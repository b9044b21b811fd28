// The facts of the recordings' formats that the module reads by and that a host may look at a file
// by before the import (elta-import's detection): one table, so that the two cannot drift apart.
// Header-only and free of the module's code, so that a host includes it without linking the module.
#pragma once

#include <cstddef>
#include <string_view>

namespace format_facts {

// The first field of every line of the tagged formats.
inline constexpr std::string_view kTagR4 = "For R4";
inline constexpr std::string_view kTagR5 = "For R5";
inline constexpr std::string_view kTagM5 = "For M5";

// Every REC500 line starts with a record number of this many characters (blanks, digits, a blank),
// which the module passes over unread.
inline constexpr std::size_t kRec500PrefixLength = 8;

// The widths of the point-identification text in which the settings place the name and the code: M5's,
// and REC500's, which the settings measure every other type against too.
inline constexpr int kRec500PointTextWidth = 28;
inline constexpr int kM5PointTextWidth = 27;

// A digit at this place of a field's token numbers the field ("PI1"): the token is read without it.
inline constexpr std::size_t kFieldNumberPlace = 2;

// The tokens of the value fields (coordinates, distances, angles, heights, temperature, pressure),
// in the order of the module's field kinds. A REC500 line's data blocks begin with one of them.
inline constexpr std::string_view kValueTokens[] = {"X",  "N",  "N_", "Y",  "E",  "E_", "Z", "SD", "HD",
                                                    "Hz", "V1", "V2", "V3", "th", "ih", "h", "T_", "P"};

// The text of an M5 TI field that announces a station set up: the next coordinate line is it.
inline constexpr std::string_view kM5StationText = "STAT.";

// A text of ASCII characters as the module's UTF-16: Widen(kTagR4) holds the same characters.
template <std::size_t N> struct SWideText {
    char16_t chars[N + 1] = {};
    constexpr std::u16string_view View() const { return std::u16string_view(chars, N); }
};

template <std::size_t N> constexpr SWideText<N> Widen(std::string_view text) {
    SWideText<N> wide;
    for (std::size_t i = 0; i < N && i < text.size(); ++i)
        wide.chars[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    return wide;
}

inline constexpr auto kWideTagR4 = Widen<kTagR4.size()>(kTagR4);
inline constexpr auto kWideTagR5 = Widen<kTagR5.size()>(kTagR5);
inline constexpr auto kWideTagM5 = Widen<kTagM5.size()>(kTagM5);
inline constexpr auto kWideM5StationText = Widen<kM5StationText.size()>(kM5StationText);

} // namespace format_facts
