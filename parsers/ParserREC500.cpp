#include "ParserREC500.h"

#include "host/ImportTarget.h"
#include "platform/HResult.h"
#include "plugin/ImportSettings.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Every line starts with an eight-character record number, read by nobody.
constexpr std::size_t kPrefixLength = 8;

const char16_t* const kInputCode = u"INPUT";

// The text at a 1-based position of line, trimmed. A start before the line counts as its first
// character without shortening the count; a negative count takes nothing; the text ends with the
// line. A position whose last character would lie beyond the 32-bit range is refused.
std::u16string Cut(const std::u16string& line, std::int32_t position, std::int32_t count) {
    // 64-bit, so that position - 1 and the sum stay exact for every pair of settings.
    const std::int64_t start = std::max<std::int64_t>(std::int64_t{position} - 1, 0);
    const std::int64_t length = std::max<std::int64_t>(count, 0);
    if (start + length > INT_MAX)
        platform::ThrowHResult(platform::kE_ARITHMETIC_OVERFLOW);
    const auto size = static_cast<std::int64_t>(line.size());
    if (start >= size)
        return std::u16string();
    std::u16string text(line, static_cast<std::size_t>(start),
                        static_cast<std::size_t>(std::min(length, size - start)));
    TrimWide(text);
    return text;
}

bool OnlySpaces(const std::u16string& line) { return line.find_first_not_of(u' ') == std::u16string::npos; }

} // namespace

CParserREC500::CParserREC500(Plugin::IImportTarget* importTarget, const CImportSettings* importSettings)
    : CParserBase(importTarget, importSettings, u"Rec 500") {}

CParserREC500::~CParserREC500() = default;

std::u16string CParserREC500::NormalizeLine(const std::u16string& line) {
    if (OnlySpaces(line)) // also the empty line; tabs are not spaces here
        return std::u16string();
    if (line.size() <= kPrefixLength)
        return std::u16string();
    std::u16string rest(line, kPrefixLength);

    pointName = Cut(rest, settings->PointStart, settings->PointLen);
    pointCode = Cut(rest, settings->CodeStart, settings->CodeLen);

    // A '|' in front of the first occurrence of each type identifier, in list order, searched in the
    // line as the earlier insertions left it. None goes in at index 0 or 1, nor two places after a
    // '|', so the h of a separated th or ih stays part of it.
    for (const char16_t* identifier : kFieldTokens) {
        const std::size_t at = rest.find(identifier);
        if (at != std::u16string::npos && at >= 2 && rest[at - 2] != u'|')
            rest.insert(at, 1, u'|');
    }
    if (rest.find(u'|') == std::u16string::npos)
        return std::u16string();

    std::u16string prepared;
    prepared.reserve(pointCode.size() + pointName.size() + rest.size() + 6);
    prepared += u'|';
    prepared += pointCode == kInputCode ? u"TR" : u"KR";
    prepared += u' ';
    prepared += pointCode;
    prepared += u' ';
    prepared += pointName;
    prepared += u'|';
    prepared += rest;
    return prepared;
}

void CParserREC500::SplitValueAndUnit(unsigned, std::u16string&, std::u16string& unit) { unit.clear(); }

bool CParserREC500::ApplyUnit(std::u16string&, std::u16string&) {
    ReplaceParser(angleParser, factory ? factory->GetAngleParser(1) : nullptr);
    ReplaceParser(lengthParser, factory ? factory->GetLengthParser(0) : nullptr);
    return true;
}

void CParserREC500::SplitPointId(std::u16string&, std::u16string& code, std::u16string& name) {
    code = pointCode;
    name = pointName;
    pointCode.clear();
    pointName.clear();
}

void CParserREC500::OnAngle(std::u16string& angle, int kind) {
    // Seconds stay as recorded: 123.45123 is read as 123.45.123.
    RewriteDms(angle, false);
    CParserBase::OnAngle(angle, kind);
}
