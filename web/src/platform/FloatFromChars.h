// emscripten 3.1.6's libc++ has no from_chars or to_chars for floating point. The page's build
// includes this header first in every host source: the one form of each that the program uses.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace std {

// Read with strtod, which in musl rounds correctly as from_chars does; the browser's C library has
// only the "C" locale, so the point is '.'.

inline from_chars_result from_chars(const char* first, const char* last, double& value, chars_format format) {
    // The fixed form: an optional '-', digits, and '.' with digits; no exponent, no blanks, no '+'.
    const char* p = first;
    if (p != last && *p == '-')
        ++p;
    const char* digits = p;
    while (p != last && *p >= '0' && *p <= '9')
        ++p;
    bool any = p != digits;
    if (p != last && *p == '.') {
        const char* fraction = ++p;
        while (p != last && *p >= '0' && *p <= '9')
            ++p;
        any = any || p != fraction;
    }
    if (!any || format != chars_format::fixed)
        return {first, errc::invalid_argument};
    const std::string text(first, p);
    errno = 0;
    const double read = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE)
        return {p, errc::result_out_of_range};
    value = read;
    return {p, errc()};
}

// The shortest text in fixed notation that reads back as value, as from fmt's shortest digits; an
// integer beyond 2^53 has as many digits either way and is written exactly, as to_chars writes it.
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format) {
    std::string text;
    if (format != chars_format::fixed) {
        return {last, errc::value_too_large};
    } else if (std::isnan(value)) {
        text = std::signbit(value) ? "-nan" : "nan";
    } else if (std::fabs(value) >= 9007199254740992.0 || std::isinf(value)) {
        text = fmt::format("{:.0f}", value);
    } else {
        const std::string shortest = fmt::format("{}", value);
        const std::size_t e = shortest.find('e');
        if (e == std::string::npos) {
            text = shortest;
        } else {
            const bool negative = shortest[0] == '-';
            std::string digits;
            for (std::size_t k = negative ? 1 : 0; k < e; ++k)
                if (shortest[k] != '.')
                    digits += shortest[k];
            const int point = std::atoi(shortest.c_str() + e + 1) + 1; // digits before the point
            text = negative ? "-" : "";
            if (point <= 0)
                text += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
            else if (static_cast<std::size_t>(point) >= digits.size())
                text += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
            else
                text += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                        digits.substr(static_cast<std::size_t>(point));
        }
    }
    if (text.size() > static_cast<std::size_t>(last - first))
        return {last, errc::value_too_large};
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), errc()};
}

} // namespace std
