#include "ParserREC500.h"
#include "Dms.h"
#include "TextSearch.h"

#include "host/ImportTarget.h"
#include "platform/HResult.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// Every line starts with an eight-character record number, read by nobody.
constexpr std::size_t kPrefixLength = 8;

const char16_t* const kInputCode = u"INPUT";

// The text at a 1-based position of line, trimmed, into text. A start before the line counts as its
// first character without shortening the count; a negative count takes nothing; the text ends with the
// line. A position whose last character would lie beyond the 32-bit range is refused.
void Cut(std::u16string& text, std::u16string_view line, std::int32_t position, std::int32_t count) {
    // 64-bit, so that position - 1 and the sum stay exact for every pair of settings.
    const std::int64_t start = std::max<std::int64_t>(std::int64_t{position} - 1, 0);
    const std::int64_t length = std::max<std::int64_t>(count, 0);
    if (start + length > INT_MAX)
        platform::ThrowHResult(platform::kE_ARITHMETIC_OVERFLOW);
    const auto size = static_cast<std::int64_t>(line.size());
    text.clear();
    if (start >= size)
        return;
    std::size_t first = static_cast<std::size_t>(start);
    std::size_t last = first + static_cast<std::size_t>(std::min(length, size - start));
    TrimBounds(line.data(), first, last);
    AssignText(text, line.data() + first, last - first);
}

bool OnlySpaces(std::u16string_view line) {
    return line.find_first_not_of(u' ') == std::u16string_view::npos;
}

// The type identifiers by their first character, so that one pass over a line finds the first
// occurrence of every one of them.
static_assert(kFieldKindCount <= 32, "a kind is a bit of a 32-bit mask");
static_assert(sizeof(std::uint64_t) == 4 * sizeof(char16_t), "four characters are read at once");

struct CIdentifierStarts {
    std::uint32_t kindMask[128] = {}; // the kinds that start with each character, one bit each
    std::uint8_t length[kFieldKindCount] = {};
    // Each identifier as four characters read at once, the first in the low bits, and the bits of
    // its characters.
    std::uint64_t pattern[kFieldKindCount] = {};
    std::uint64_t patternMask[kFieldKindCount] = {};
    char16_t lowest = 127; // the lowest first character
    CIdentifierStarts() {
        for (unsigned kind = 0; kind < kFieldKindCount; ++kind) {
            const char16_t c = kFieldTokens[kind][0];
            lowest = std::min(lowest, c);
            kindMask[c] |= std::uint32_t{1} << kind;
            length[kind] = static_cast<std::uint8_t>(std::char_traits<char16_t>::length(kFieldTokens[kind]));
            // The list's identifiers are at most four characters long (a test holds it to that).
            for (std::size_t k = 0; k < length[kind] && k < 4; ++k) {
                pattern[kind] |= std::uint64_t{kFieldTokens[kind][k]} << (16 * k);
                patternMask[kind] |= std::uint64_t{0xFFFF} << (16 * k);
            }
        }
    }
};

const CIdentifierStarts kIdentifierStarts;

} // namespace

void CParserREC500::FindSeparators(std::u16string_view rest) {
    // First occurrences in the line as it is. A '|' inserted in front of one identifier neither makes
    // nor splits an occurrence of an identifier later in the list (none of them holds '|', and none
    // holds the first character of an earlier one after its own first character), so the searches of
    // the pass, each in the line as the insertions before it left it, find these same occurrences.
    std::size_t first[kFieldKindCount];
    std::fill(std::begin(first), std::end(first), std::u16string_view::npos);
    unsigned missing = kFieldKindCount;
    const std::size_t size = rest.size();
    std::uint32_t found = 0; // the kinds in first, one bit each
    const auto visit = [&](std::size_t i) {
        const char16_t c = rest[i];
        if (c >= 128)
            return;
        // The kinds that start with c and are not found yet, in list order.
        for (std::uint32_t open = kIdentifierStarts.kindMask[c] & ~found; open != 0; open &= open - 1) {
            const unsigned kind = text_search::LowestBit(open);
            bool match = false;
            if (size - i >= 4) { // the four characters from i at once
                std::uint64_t window = 0;
                std::memcpy(&window, rest.data() + i, sizeof window);
                match = (window & kIdentifierStarts.patternMask[kind]) == kIdentifierStarts.pattern[kind];
            } else {
                const std::size_t length = kIdentifierStarts.length[kind];
                const char16_t* const identifier = kFieldTokens[kind];
                std::size_t j = 1;
                while (j < length && i + j < size && rest[i + j] == identifier[j])
                    ++j;
                match = j == length;
            }
            if (match) {
                first[kind] = i;
                found |= std::uint32_t{1} << kind;
                --missing;
            }
        }
    };
    // Most of a line is digits, points and spaces, none of which starts an identifier.
    text_search::VisitAtOrAbove(rest.data(), size, kIdentifierStarts.lowest, visit,
                                [&missing] { return missing > 0; });

    foundKinds = found;

    // The pass itself, in list order: an identifier found at z (in the line with the separators so
    // far) gets a '|' in front unless z < 2 or the character at z - 2 is a '|'.
    separatorCount = 0;
    for (std::uint32_t kinds = found; kinds != 0; kinds &= kinds - 1) { // the found ones, in list order
        const std::size_t p = first[text_search::LowestBit(kinds)];
        // One look at the separators so far: how many stand at or before p, at p, and at p - 1.
        std::size_t upToP = 0;
        std::size_t atP = 0;
        std::size_t atPrevious = 0;
        for (std::size_t j = 0; j < separatorCount; ++j) {
            const std::size_t at = separatorAt[j];
            upToP += at <= p ? 1 : 0;
            atP += at == p ? 1 : 0;
            atPrevious += at + 1 == p ? 1 : 0;
        }
        if (p + upToP < 2) // p, shifted by the separators in front of it
            continue;
        // Going back from there: the separators in front of p, then p - 1, the separators in front of
        // it, then p - 2. A shifted position of 2 or more makes every element read here exist.
        bool barTwoBack = false;
        if (atP >= 2)
            barTwoBack = true;
        else if (atP == 1)
            barTwoBack = rest[p - 1] == u'|';
        else
            barTwoBack = atPrevious >= 1 || rest[p - 2] == u'|';
        if (barTwoBack)
            continue;
        separatorAt[separatorCount++] = p;
    }
}

CParserREC500::CParserREC500(Plugin::IImportTarget* importTarget, const SPointLayout& pointLayout)
    : CParserBase(importTarget, pointLayout, kFormatREC500) {
    valueUnits = EValueUnits::None; // as SplitValueAndUnit below
}

CParserREC500::~CParserREC500() = default;

void CParserREC500::NormalizeLine(std::u16string_view line, std::u16string& normalized) {
    if (OnlySpaces(line) || line.size() <= kPrefixLength) { // also the empty line; tabs are not spaces
        normalized.clear();
        return;
    }
    const std::u16string_view rest = line.substr(kPrefixLength);

    Cut(pointName, rest, layout.pointStart, layout.pointLen);
    Cut(pointCode, rest, layout.codeStart, layout.codeLen);

    FindSeparators(rest);
    if (separatorCount == 0 && rest.find(u'|') == std::u16string_view::npos) {
        normalized.clear();
        return;
    }

    // Written in one go; the buffer keeps its size from line to line, so that only what a line needs
    // beyond the one before is filled in first.
    std::sort(separatorAt, separatorAt + separatorCount);
    normalized.resize(pointCode.size() + pointName.size() + rest.size() + separatorCount + 6);
    char16_t* out = normalized.data();
    const auto put = [&out](std::u16string_view text) {
        std::char_traits<char16_t>::copy(out, text.data(), text.size());
        out += text.size();
    };
    put(pointCode == kInputCode ? u"|TR " : u"|KR ");
    put(pointCode);
    *out++ = u' ';
    put(pointName);
    *out++ = u'|';
    std::size_t copied = 0;
    for (std::size_t j = 0; j < separatorCount; ++j) {
        put(rest.substr(copied, separatorAt[j] - copied));
        *out++ = u'|';
        copied = separatorAt[j];
    }
    put(rest.substr(copied));

    // The rest after the lead field is the line after its prefix with separators put in, which add no
    // letters: the separator pass has already found whether it holds each text the point split asks
    // about (each of them an identifier of the list).
    const auto has = [this](unsigned kind, unsigned text) {
        return (foundKinds >> kind & 1u) != 0 ? text : 0u;
    };
    KnowRestFrom(pointCode.size() + pointName.size() + 6, has(kKindZ, kKnownZ) | has(kKindX, kKnownX) |
                                                              has(kKindN, kKnownN) | has(kKindY, kKnownY) |
                                                              has(kKindE, kKnownE) | has(kKindHD, kKnownHD));
}

void CParserREC500::SplitValueAndUnit(unsigned, std::u16string&, std::u16string& unit) { unit.clear(); }

bool CParserREC500::ApplyUnit(std::u16string&, std::u16string_view) {
    angleParser.Reset(factory ? factory->GetAngleParser(1) : nullptr);
    lengthParser.Reset(factory ? factory->GetLengthParser(0) : nullptr);
    return true;
}

void CParserREC500::SplitPointId(std::u16string&, std::u16string& code, std::u16string& name) {
    // Handed over, not copied: both are empty afterwards either way.
    code.swap(pointCode);
    name.swap(pointName);
    pointCode.clear();
    pointName.clear();
}

void CParserREC500::OnAngle(std::u16string& angle, EAngleKind kind) {
    // Seconds stay as recorded: 123.45123 is read as 123.45.123.
    RewriteDms(angle, false);
    CParserBase::OnAngle(angle, kind);
}
