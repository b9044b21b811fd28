#include "GeoJson.h"

#include "hostkit/Text.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace cli::exporting {

namespace {

char* Copy(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// "00" to "99": two digits at a time.
constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                          "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                          "8081828384858687888990919293949596979899";

// The digits of n without leading zeros.
char* WriteDigits(char* out, std::uint64_t n) {
    char digits[20];
    char* at = digits + sizeof digits;
    while (n >= 100) {
        at -= 2;
        std::memcpy(at, kPairs + (n % 100) * 2, 2);
        n /= 100;
    }
    if (n >= 10) {
        at -= 2;
        std::memcpy(at, kPairs + n * 2, 2);
    } else {
        *--at = static_cast<char>('0' + n);
    }
    const std::size_t count = static_cast<std::size_t>(digits + sizeof digits - at);
    std::memcpy(out, at, count);
    return out + count;
}

// The nine digits of n below 1e9, leading zeros included.
char* WriteNineDigits(char* out, std::uint32_t n) {
    *out = static_cast<char>('0' + n / 100000000);
    n %= 100000000;
    for (int pair = 3; pair >= 0; --pair) {
        std::memcpy(out + 1 + pair * 2, kPairs + (n % 100) * 2, 2);
        n /= 100;
    }
    return out + 9;
}

// One unit added to the last digit of text[begin, end), carried through nines and past the point;
// a carry out of the first digit takes the free char before begin. Gives the new begin.
std::size_t RoundUp(char* text, std::size_t begin, std::size_t end) {
    const bool negative = text[begin] == '-';
    for (std::size_t i = end; i-- > begin + (negative ? 1 : 0);) {
        if (text[i] == '.')
            continue;
        if (text[i] != '9') {
            ++text[i];
            return begin;
        }
        text[i] = '0';
    }
    // Every digit was a nine: a one before them, after the sign.
    --begin;
    text[begin] = negative ? '-' : '1';
    if (negative)
        text[begin + 1] = '1';
    return begin;
}

// The cut of a fixed text's last digits where they look like a conversion's noise: "…000001" loses
// its last digit, a value of many digits before the point loses eight after a run of zeros, and after
// a run of nines the digits go and the rest is rounded up. The counts are GDAL's (the digits before the
// point counted one short), so that the files stay the same. text[begin, end); gives the new range.
void CutNoise(char* text, std::size_t& begin, std::size_t& end) {
    const std::size_t length = end - begin;
    if (length <= 10)
        return;
    const char* s = text + begin;
    const char* dot = static_cast<const char*>(std::memchr(s, '.', length));
    if (dot == nullptr)
        return;
    const std::size_t dotAt = static_cast<std::size_t>(dot - s);
    std::size_t before = dotAt - 1;
    if (s[0] == '-')
        --before;
    const auto at = [&](std::size_t back) { return s[length - back]; };
    const auto run = [&](char digit) {
        return (before >= 4 || at(3) == digit) && (before >= 5 || at(4) == digit) &&
               (before >= 6 || at(5) == digit) && (before >= 7 || at(6) == digit) &&
               (before >= 8 || at(7) == digit) && at(8) == digit && at(9) == digit;
    };
    if (at(2) == '0' && at(3) == '0' && at(4) == '0' && at(5) == '0' && at(6) == '0') {
        --end;
    } else if (dotAt + 8 < length && run('0')) {
        end -= 8;
    } else if (at(2) == '9' && at(3) == '9' && at(4) == '9' && at(5) == '9' && at(6) == '9') {
        end -= 6;
        begin = RoundUp(text, begin, end);
    } else if (dotAt + 9 < length && run('9')) {
        end -= 9;
        begin = RoundUp(text, begin, end);
    }
}

// Where value is the double nearest a decimal of nine decimals or fewer, below 2^16 (the rounded
// longitudes and latitudes, and any height on Earth), its eleven decimals are that decimal's and two zeros:
// it lies within half a unit of its last place (below 1e-11) of the decimal. Written from integers.
bool WriteElevenDecimals(char* out, double value, char*& end) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < 65536.0))
        return false;
    // Any count of billionths that gives value back is the decimal: a sum that rounds a near-half up
    // wrongly only fails the check.
    const auto billionths = static_cast<std::int64_t>(magnitude * 1e9 + 0.5);
    if (static_cast<double>(billionths) / 1e9 != magnitude)
        return false;
    if (std::signbit(value))
        *out++ = '-';
    out = WriteDigits(out, static_cast<std::uint64_t>(billionths / 1000000000));
    *out++ = '.';
    out = WriteNineDigits(out, static_cast<std::uint32_t>(billionths % 1000000000));
    *out++ = '0';
    *out++ = '0';
    end = out;
    return true;
}

// A longitude beyond the antimeridian (a geographic system's east past 180°) as the same meridian
// within [-180, 180], as GDAL's GeoJSON writer wrapped it: a sum that may lose the last digits.
double WrappedLongitude(double longitude) {
    if (longitude > 180.0)
        return std::fmod(longitude + 180.0, 360.0) - 180.0;
    if (longitude < -180.0)
        return -(std::fmod(-longitude + 180.0, 360.0) - 180.0);
    return longitude;
}

// A text between double quotes as JSON has it: quotes, backslashes and control characters escaped
// (\b \f \n \r \t, else \u00xx), every other byte as it is but those of no UTF-8 sequence, each of
// which becomes U+FFFD.
char* WriteJsonText(char* out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    *out++ = '"';
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = s[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            *out++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            *out++ = '\\';
            switch (c) {
            case '"':
                *out++ = '"';
                break;
            case '\\':
                *out++ = '\\';
                break;
            case '\b':
                *out++ = 'b';
                break;
            case '\f':
                *out++ = 'f';
                break;
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            default:
                out = Copy(out, "u00");
                *out++ = kHex[c >> 4];
                *out++ = kHex[c & 0xF];
            }
            ++i;
            continue;
        }
        const std::size_t length = hostkit::Utf8SequenceLength(text, i);
        if (length != 0) {
            out = Copy(out, std::string_view(text.data() + i, length));
            i += length;
        } else {
            out = Copy(out, "\xEF\xBF\xBD");
            ++i;
        }
    }
    *out++ = '"';
    return out;
}

// The most that WriteJsonText writes for size bytes.
constexpr std::size_t JsonTextRoom(std::size_t size) { return size * 6 + 2; }

} // namespace

char* WriteGisCoordinate(char* out, double value) {
    if (std::isnan(value))
        return Copy(out, "nan");
    if (std::isinf(value))
        return Copy(out, value > 0 ? "inf" : "-inf");
    if (std::fabs(value) > 1e50)
        return fmt::format_to(out, FMT_COMPILE("{:.18g}"), value);
    // The fixed text from index 1, so that rounding up may carry a digit into index 0.
    char text[kMaxCoordinateChars];
    char* end = nullptr;
    if (!WriteElevenDecimals(text + 1, value, end))
        end = fmt::format_to(text + 1, FMT_COMPILE("{:.11f}"), value);
    std::size_t begin = 1, stop = static_cast<std::size_t>(end - text);
    CutNoise(text, begin, stop);
    const char* dot = static_cast<const char*>(std::memchr(text + begin, '.', stop - begin));
    if (dot != nullptr) {
        const std::size_t keep = static_cast<std::size_t>(dot - text) + 2;
        while (stop > keep && text[stop - 1] == '0')
            --stop;
    }
    return Copy(out, std::string_view(text + begin, stop - begin));
}

bool WriteGeoJson(std::ostream& out, const Survey& survey, const std::string& crs,
                  CLonLatTransform& transform, const std::function<void(float)>& progress,
                  std::string& error) {
    // The text goes out in large blocks: one write to the stream for many features.
    constexpr std::size_t kFlushAt = std::size_t{1} << 20;
    std::vector<char> buffer(kFlushAt + 4096);
    std::size_t used = 0;
    bool streamFailed = false;
    const auto flush = [&] {
        if (used != 0 && !streamFailed) {
            out.write(buffer.data(), static_cast<std::streamsize>(used));
            streamFailed = !out;
        }
        used = 0;
    };
    const auto room = [&](std::size_t needed) -> char* {
        if (used + needed > buffer.size()) {
            flush();
            if (needed > buffer.size())
                buffer.resize(needed);
        }
        return buffer.data() + used;
    };
    const auto append = [&](std::string_view text) {
        char* at = room(text.size());
        std::memcpy(at, text.data(), text.size());
        used += text.size();
    };
    // What was written before a failure is closed as a document; the run reports the failure.
    const auto fail = [&](std::string message) {
        append("\n]\n}\n");
        flush();
        error = std::move(message);
        return false;
    };

    // Each file's name is the same text in every one of its features.
    std::vector<std::string> fileTexts;
    fileTexts.reserve(survey.files.size());
    for (const std::string& file : survey.files) {
        std::string text(JsonTextRoom(file.size()), '\0');
        text.resize(static_cast<std::size_t>(WriteJsonText(text.data(), file) - text.data()));
        fileTexts.push_back(std::move(text));
    }

    append("{\n\"type\": \"FeatureCollection\",\n\"features\": [\n");
    CProgressSteps steps(progress, survey.points.size());
    // The positions go to the transformation a block at a time: a call's set-up costs more than a
    // point. The heights go along, as a datum shift may depend on them.
    constexpr std::size_t kBlock = 4096;
    std::vector<double> triples(kBlock * 3);
    for (std::size_t start = 0; start < survey.points.size(); start += kBlock) {
        const std::size_t count = std::min(kBlock, survey.points.size() - start);
        for (std::size_t i = 0; i < count; ++i) {
            const SurveyPoint& point = survey.points[start + i];
            triples[i * 3] = point.y;
            triples[i * 3 + 1] = point.x;
            triples[i * 3 + 2] = point.z.value_or(0.0);
        }
        const std::size_t failed = transform.Transform(triples.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const SurveyPoint& point = survey.points[start + i];
            const SurveyRecord& record = *point.record;
            steps.Step(start + i);
            // Rounded, then wrapped, as the GeoJSON written through GDAL had it.
            const double longitude = WrappedLongitude(Rounded(triples[i * 3], 9));
            const double latitude = Rounded(triples[i * 3 + 1], 9);
            if (i >= failed || !std::isfinite(longitude) || !std::isfinite(latitude)) {
                const std::string why = transform.Why(point.y, point.x, point.z.value_or(0.0));
                return fail("point " + std::string(record.Name()) + " cannot be transformed from " + crs +
                            (why.empty() ? "" : ": " + why));
            }
            if (longitude < -180.0 || longitude > 180.0 || latitude < -90.0 || latitude > 90.0)
                return fail("cannot write point " + std::string(record.Name()) +
                            ": Geometry extent outside of [-180.0,180.0]x[-90.0,90.0] bounds");

            const bool hasFile = record.file < survey.files.size();
            const std::size_t needed =
                256 + JsonTextRoom(record.Name().size()) + JsonTextRoom(record.Code().size()) +
                (hasFile ? fileTexts[record.file].size() : 0) + 3 * kMaxCoordinateChars;
            char* at = room(needed);
            char* const first = at;
            if (start + i != 0)
                at = Copy(at, ",\n");
            at = Copy(at, "{ \"type\": \"Feature\", \"properties\": { \"name\": ");
            at = WriteJsonText(at, record.Name());
            if (!record.Code().empty()) {
                at = Copy(at, ", \"code\": ");
                at = WriteJsonText(at, record.Code());
            }
            at = Copy(at, point.station ? ", \"station\": true" : ", \"station\": false");
            at = Copy(at, point.computed ? ", \"source\": \"computed\"" : ", \"source\": \"recorded\"");
            if (hasFile) {
                at = Copy(at, ", \"file\": ");
                at = Copy(at, fileTexts[record.file]);
            }
            if (record.line != 0) {
                at = Copy(at, ", \"line\": ");
                at = WriteDigits(at, record.line);
            }
            at = Copy(at, " }, \"geometry\": { \"type\": \"Point\", \"coordinates\": [ ");
            at = WriteGisCoordinate(at, longitude);
            at = Copy(at, ", ");
            at = WriteGisCoordinate(at, latitude);
            if (point.z) {
                at = Copy(at, ", ");
                at = WriteGisCoordinate(at, Rounded(*point.z, kNumberDecimals));
            }
            at = Copy(at, " ] } }");
            used += static_cast<std::size_t>(at - first);
            if (streamFailed)
                break;
        }
        if (streamFailed)
            break;
    }
    append("\n]\n}\n");
    flush();
    if (streamFailed || !out.flush()) {
        error = "cannot write";
        return false;
    }
    if (progress)
        progress(100);
    return true;
}

} // namespace cli::exporting
