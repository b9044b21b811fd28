#include "ParserREC500.h"
#include "Dms.h"
#include "FormatFacts.h"
#include "Rec500Separators.h"
#include "TextSearch.h"

#include "platform/HResult.h"
#include <elta-import/ImportTarget.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Every line starts with an eight-character record number, read by nobody.
constexpr std::size_t kPrefixLength = format_facts::kRec500PrefixLength;

constexpr std::u16string_view kInputCode = u"INPUT";

// Printable ASCII other than the space, in one comparison: never white space.
inline bool Plain(char16_t c) { return static_cast<char16_t>(c - 0x21) < 0x5E; }

// The bounds in line of count characters at most from start, trimmed; kept in the caller, which
// cuts twice a line.
ELTA_ALWAYS_INLINE inline void Cut(std::u16string_view line, std::size_t start, std::size_t count,
                                   std::size_t& first, std::size_t& last) {
    const std::size_t size = line.size();
    first = std::min(start, size);
    last = first + std::min(count, size - first);
    // A name or code of fixed columns mostly starts with its first character and ends in at most
    // one space.
    const char16_t* const data = line.data();
    if (last - first >= 2 && Plain(data[first])) {
        if (Plain(data[last - 1]))
            return;
        if (data[last - 1] == u' ' && Plain(data[last - 2])) {
            --last;
            return;
        }
    }
    TrimBounds(data, first, last);
}

// The end of data[begin, end) without its white space at the end, as TrimBounds finds it.
ELTA_ALWAYS_INLINE inline std::size_t TrimmedEnd(const char16_t* data, std::size_t begin, std::size_t end) {
    // A field of fixed columns mostly ends in one space.
    if (end - begin >= 2 && data[end - 1] == u' ' && Plain(data[end - 2]))
        return end - 1;
#ifdef ELTA_SIMD_SSE2
    // The last field of a line runs into the line's blank end: eight spaces at a time.
    const __m128i space = _mm_set1_epi16(static_cast<short>(u' '));
    while (end - begin >= 8) {
        const unsigned others = ~text_search::MatchMask(data + end - 8, space) & 0xFFFFu;
        if (others != 0) {
            end = end - 8 + text_search::HighestBit(others) / 2 + 1;
            break;
        }
        end -= 8;
    }
#endif
    while (end > begin && IsWideSpace(data[end - 1]))
        --end;
    return end;
}

// The length of each identifier.
struct CTokenLengths {
    std::uint8_t of[kFieldKindCount] = {};
    CTokenLengths() {
        for (unsigned kind = 0; kind < kFieldKindCount; ++kind)
            of[kind] = static_cast<std::uint8_t>(std::char_traits<char16_t>::length(kFieldTokens[kind]));
    }
    std::size_t operator[](unsigned kind) const { return of[kind]; }
};
const CTokenLengths kTokenLength;

bool OnlySpaces(std::u16string_view line) {
#ifdef ELTA_SIMD_SSE2
    // A record line has its number within its first eight characters.
    if (line.size() >= 8 && text_search::MatchMask(line.data(), _mm_set1_epi16(u' ')) != 0xFFFFu)
        return false;
#endif
    for (const char16_t c : line)
        if (c != u' ')
            return false;
    return true;
}

} // namespace

// Kept inline in NormalizeLine, its one caller.
ELTA_ALWAYS_INLINE inline void CParserREC500::FindSeparators(std::u16string_view rest) {
    // First occurrences in the line as it is. A '|' inserted in front of one identifier neither makes
    // nor splits an occurrence of an identifier later in the list (none of them holds '|', and none
    // holds the first character of an earlier one after its own first character), so the searches of
    // the pass, each in the line as the insertions before it left it, find these same occurrences.
    std::size_t first[kFieldKindCount];
    const std::uint32_t found = rec500::FindFirstOccurrences(rest, first, barFound);

    foundKinds = found;

    // The pass itself, in list order: an identifier found at z (in the line with the separators so
    // far) gets a '|' in front unless z < 2 or the character at z - 2 is a '|'. The separators are
    // kept sorted by their place in rest, equal places standing for bars side by side, and worked on
    // in locals, which the compiler keeps in registers.
    std::size_t* const at = separatorAt;
    unsigned* const kindAt = separatorKind;
    std::size_t count = 0;
    for (std::uint32_t kinds = found; kinds != 0; kinds &= kinds - 1) { // the found ones, in list order
        const unsigned kind = text_search::LowestBit(kinds);
        const std::size_t p = first[kind];
        // Most identifiers of a line come after the separators so far, with at least one character
        // between: then the character two places back is the line's own.
        if (p >= 2 && (count == 0 || p >= at[count - 1] + 2)) {
            if (rest[p - 2] != u'|') {
                kindAt[count] = kind;
                at[count++] = p;
            }
            continue;
        }
        std::size_t upToP = count; // how many stand at or before p: p is shifted by them
        while (upToP > 0 && at[upToP - 1] > p)
            --upToP;
        if (p + upToP < 2)
            continue;
        // Going back from there: the separators at p, then p - 1, the separators in front of it, then
        // p - 2. A shifted position of 2 or more makes every element read here exist.
        std::size_t atP = 0;
        while (atP < upToP && atP < 2 && at[upToP - 1 - atP] == p)
            ++atP;
        bool barTwoBack = false;
        if (atP >= 2)
            barTwoBack = true;
        else if (atP == 1)
            barTwoBack = rest[p - 1] == u'|';
        else
            barTwoBack = (upToP > 0 && at[upToP - 1] + 1 == p) || rest[p - 2] == u'|';
        if (barTwoBack)
            continue;
        for (std::size_t j = count; j > upToP; --j) {
            at[j] = at[j - 1];
            kindAt[j] = kindAt[j - 1];
        }
        at[upToP] = p;
        kindAt[upToP] = kind;
        ++count;
    }
    separatorCount = count;
}

CParserREC500::SCutRange CParserREC500::MakeCutRange(std::int32_t position, std::int32_t count) {
    // 64-bit, so that position - 1 and the sum stay exact for every pair of settings.
    const std::int64_t start = std::max<std::int64_t>(std::int64_t{position} - 1, 0);
    const std::int64_t length = std::max<std::int64_t>(count, 0);
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(length), start + length > INT_MAX};
}

CParserREC500::CParserREC500(Plugin::IImportTarget* importTarget, const SPointLayout& pointLayout)
    : CParserBase(importTarget, pointLayout, kFormatREC500),
      nameRange(MakeCutRange(layout.pointStart, layout.pointLen)),
      codeRange(MakeCutRange(layout.codeStart, layout.codeLen)),
      rangeOverflows(nameRange.overflows || codeRange.overflows) {
    // Values carry no unit word; units are fixed: fresh dotted-DMS angle and metre length parsers
    // for every field.
    valueUnits = EValueUnits::Fixed;
    fieldEnds[0] = {0, 1};
}

CParserREC500::~CParserREC500() = default;

std::u16string_view CParserREC500::NormalizeLine(std::u16string_view line) {
    if (line.size() <= kPrefixLength || OnlySpaces(line)) // also the empty line; tabs are not spaces
        return {};
    const std::u16string_view rest = line.substr(kPrefixLength);

    if (rangeOverflows)
        platform::ThrowHResult(platform::kE_ARITHMETIC_OVERFLOW);
    std::size_t nameFirst = 0;
    std::size_t nameLast = 0;
    std::size_t codeFirst = 0;
    std::size_t codeLast = 0;
    Cut(rest, nameRange.start, nameRange.count, nameFirst, nameLast);
    Cut(rest, codeRange.start, codeRange.count, codeFirst, codeLast);
    const std::size_t nameLength = nameLast - nameFirst;
    const std::size_t codeLength = codeLast - codeFirst;

    // The line is written into a buffer of this parser's that only grows, so that no line pays for
    // filling it first, and read there. The lead field comes first, and the name and the code are
    // kept where it holds them until they are handed out.
    const std::size_t most = 6 + codeLength + nameLength + rest.size() + kFieldKindCount;
    if (prepared.size() < most)
        prepared.resize(most);
    char16_t* const begin = prepared.data();
    char16_t* out = begin;
    const std::u16string_view code(rest.data() + codeFirst, codeLength);
    std::memcpy(out, code == kInputCode ? u"|TR " : u"|KR ", 4 * sizeof(char16_t));
    out += 4;
    CopyChars(out, code.data(), codeLength);
    pointCode = std::u16string_view(out, codeLength);
    out += codeLength;
    *out++ = u' ';
    CopyChars(out, rest.data() + nameFirst, nameLength);
    pointName = std::u16string_view(out, nameLength);
    out += nameLength;
    *out++ = u'|';

    FindSeparators(rest);
    if (separatorCount == 0 && !barFound)
        return {};
    const std::size_t restStart = static_cast<std::size_t>(out - begin);
    std::size_t size = 0;
    if (barFound) {
        // A line with '|' characters of its own, in the rest or in the name or the code, is written
        // with a '|' at each separator and cut at its bars as it stands: listing its ends could take
        // an entry for each character.
        std::size_t copied = 0;
        for (std::size_t j = 0; j < separatorCount; ++j) {
            CopyChars(out, rest.data() + copied, separatorAt[j] - copied);
            out += separatorAt[j] - copied;
            *out++ = u'|';
            copied = separatorAt[j];
        }
        CopyChars(out, rest.data() + copied, rest.size() - copied);
        size = static_cast<std::size_t>(out - begin) + rest.size() - copied;
    } else {
        CopyChars(out, rest.data(), rest.size());
        size = restStart + rest.size();

        // The usual line: its fields end at the lead field's two '|' and at the separators, which
        // are not written; the driver cuts the line at these places, and no field is searched for
        // its end.
        SFieldEnd* const ends = fieldEnds;
        // ends[0], the empty text in front of the lead field, is the same for every line. The
        // lead field's token is KR or TR, with the code and the name, trimmed, after it.
        SFieldEnd& lead = ends[1];
        lead.end = restStart - 1;
        lead.next = restStart;
        lead.space = 0;
        if (codeLength + nameLength != 0) {
            lead.trimmedEnd = nameLength != 0 ? restStart - 1 : 4 + codeLength;
            lead.space = 3;
            lead.kind = begin[1] == u'T' ? kKindTR : kKindKR;
        }
        std::size_t count = 2;
        // The text in front of the first separator has no known token. Each field after a
        // separator starts with its identifier: when a space follows it and something other than
        // white space comes later in the field, the identifier is the field's token.
        std::size_t fieldStart = 0;
        unsigned fieldKind = 0;
        const auto endField = [&](std::size_t end) ELTA_ALWAYS_INLINE {
            SFieldEnd& field = ends[count++];
            field.end = end;
            field.next = end;
            field.space = 0;
            if (fieldStart == 0)
                return;
            const std::size_t space = fieldStart + kTokenLength[fieldKind];
            if (space >= end || begin[space] != u' ')
                return;
            const std::size_t trimmedEnd = TrimmedEnd(begin, space, end);
            if (trimmedEnd == space)
                return;
            field.trimmedEnd = trimmedEnd;
            field.space = space;
            field.kind = fieldKind;
        };
        for (std::size_t j = 0; j < separatorCount; ++j) {
            const std::size_t at = restStart + separatorAt[j];
            endField(at);
            fieldStart = at;
            fieldKind = separatorKind[j];
        }
        // The last field ends with the line: listed so, it ends there as it would unlisted.
        endField(size);
        ListFieldEnds(ends, count);
    }

    // The rest after the lead field is the line after its prefix, with separators that add no
    // letters: the separator pass has already found whether it holds each text the point split asks
    // about (each of them an identifier of the list).
    const auto has = [this](unsigned kind, unsigned text) {
        return (foundKinds >> kind & 1u) != 0 ? text : 0u;
    };
    KnowRestFrom(codeLength + nameLength + 6, has(kKindZ, kKnownZ) | has(kKindX, kKnownX) |
                                                  has(kKindN, kKnownN) | has(kKindY, kKnownY) |
                                                  has(kKindE, kKnownE) | has(kKindHD, kKnownHD));
    return std::u16string_view(begin, size);
}

void CParserREC500::SplitPointId(std::u16string_view, std::u16string& code, std::u16string& name) {
    AssignText(code, pointCode.data(), pointCode.size());
    AssignText(name, pointName.data(), pointName.size());
    pointCode = {};
    pointName = {};
}

void CParserREC500::OnPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name) {
    // A '|' in the name or the code splits the lead field, so the characters after them may still
    // be read: then they are copied.
    if (barFound) {
        CParserBase::OnPointId(pointId, code, name);
        return;
    }
    // The space after the code and the '|' after the name lie in the lead field, which has been
    // read; nothing reads them again in this line.
    // (Both texts are views into prepared, which this parser may write.)
    const auto ended = [](std::u16string_view text) {
        if (text.empty())
            return std::u16string_view(u"");
        const_cast<char16_t*>(text.data())[text.size()] = u'\0';
        return text;
    };
    const std::u16string_view codeText = ended(pointCode);
    const std::u16string_view nameText = ended(pointName);
    pointCode = {};
    pointName = {};
    BeginRecord(nameText, codeText);
}

void CParserREC500::OnAngle(std::u16string& angle, EAngleKind kind) {
    // Seconds stay as recorded: 123.45123 is read as 123.45.123.
    RewriteDms(angle, false);
    CParserBase::OnAngle(angle, kind);
}
