#include "ParserBase.h"

#include "host/ImportTarget.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "TextSearch.h"

const char16_t* const kFieldTokens[kFieldKindCount] = {
    u"None", u"PI", u"TI", u"TG", u"KR", u"TR", u"ADR", u"X",  u"N",  u"N_", u"Y",  u"E", u"E_",
    u"Z",    u"SD", u"HD", u"Hz", u"V1", u"V2", u"V3",  u"th", u"ih", u"h",  u"T_", u"P",
};

namespace {

constexpr unsigned kUnknownFormat = 103;
constexpr unsigned kNoSpace = 104;
constexpr unsigned kNoUnit = 105;

constexpr std::u16string_view kRec500Tag = u"Rec 500";

// Texts in a point identification that mark a line of computed results, not a measurement.
constexpr std::u16string_view kExcludedPointTexts[] = {
    u"INTERSECTION", u"COORDINATES", u"MEASURE", u"FREE STATIONING", u"SINGLE POINT ADJUSTMENT",
    u"INPUT VALUE"};

// A character that every one of those texts holds: a value without it holds none of them.
constexpr char16_t CommonExcludedCharacter() {
    for (const char16_t c : kExcludedPointTexts[0]) {
        bool inAll = true;
        for (const std::u16string_view text : kExcludedPointTexts)
            inAll = inAll && text.find(c) != std::u16string_view::npos;
        if (inAll)
            return c;
    }
    return 0;
}
constexpr char16_t kCommonExcludedCharacter = CommonExcludedCharacter();
static_assert(kCommonExcludedCharacter != 0, "the excluded texts share a character");

constexpr std::u16string_view kNormalReflector = u"NORMAL REFLECTOR         PR";

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

namespace {

// The tokens of one and two ASCII characters by their characters: a lookup without branches on the
// letters, which vary from field to field.
struct CTokenTable {
    std::uint8_t one[128] = {};
    std::uint8_t two[128][128] = {};
    CTokenTable() {
        for (unsigned kind = 1; kind < kFieldKindCount; ++kind) {
            const std::u16string_view text = kFieldTokens[kind];
            if (text.size() == 1)
                one[text[0]] = static_cast<std::uint8_t>(kind);
            else if (text.size() == 2)
                two[text[0]][text[1]] = static_cast<std::uint8_t>(kind);
        }
    }
};

const CTokenTable kTokenTable;

} // namespace

namespace {

// FieldKindOf, kept in the field loop of the driver.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline unsigned
KindOfToken(std::u16string_view token) {
    // The same answers as comparing with every entry of the list ("None" is kind 0 as well).
    if (token.size() == 2)
        return (token[0] | token[1]) < 128 ? unsigned{kTokenTable.two[token[0]][token[1]]}
                                           : unsigned{kKindNone};
    if (token.size() == 1)
        return token[0] < 128 ? unsigned{kTokenTable.one[token[0]]} : unsigned{kKindNone};
    if (token.size() == 3)
        return token == kFieldTokens[kKindADR] ? kKindADR : kKindNone;
    return kKindNone;
}

} // namespace

unsigned FieldKindOf(std::u16string_view token) { return KindOfToken(token); }

bool IsWideSpaceBeyondAscii(char16_t c) {
    switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// The bounds of text[begin, end) without white space at either end.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
TrimBounds(const std::u16string& text, std::size_t& begin, std::size_t& end) {
    const char16_t* const data = text.data();
    // Worked on in locals, which the compiler keeps in registers.
    std::size_t b = begin;
    std::size_t e = end;
    // Runs of spaces, as blank fields are made of, go eight at a time; other white space and the
    // last few characters one by one.
    text_search::SkipSpaces(data, b, e);
    while (e > b && IsWideSpace(data[e - 1]))
        --e;
    while (b < e && IsWideSpace(data[b]))
        ++b;
    begin = b;
    end = e;
}

} // namespace

namespace {

inline std::size_t FindCharInline(const std::u16string& text, char16_t c, std::size_t from) {
    return text_search::FindChar(text.data(), from, text.size(), c);
}

} // namespace

std::size_t FindChar(const std::u16string& text, char16_t c, std::size_t from) {
    return FindCharInline(text, c, from);
}

std::size_t FindText(const std::u16string& text, std::u16string_view needle) {
    return text_search::FindText(text, needle);
}

void TrimWide(std::u16string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    TrimBounds(text, first, last);
    if (first > 0)
        std::char_traits<char16_t>::move(&text[0], &text[first], last - first);
    if (last - first < text.size())
        text.erase(last - first); // shortens in place
}

CParserBase::CParserBase(Plugin::IImportTarget* importTarget, const CImportSettings* importSettings,
                         const char16_t* formatTag, EFieldCut cut)
    : settings(importSettings), target(importTarget), tag(formatTag), fieldCut(cut),
      recTag(tag == kRec500Tag), spaceTag(tag == u"For R4" || tag == u"For R5") {
    factory = target->GetValueParserFactory();
    if (factory != nullptr) {
        lengthParser = factory->GetLengthParser(0);
        angleParser = factory->GetAngleParser(1);
        pressureParser = factory->GetPressureParser(0);
        temperatureParser = factory->GetTemperatureParser(0);
    }
}

CParserBase::~CParserBase() {
    Plugin::IRefCounted* const owned[] = {factory, pressureParser, temperatureParser, lengthParser,
                                          angleParser};
    for (Plugin::IRefCounted* reference : owned)
        if (reference != nullptr)
            reference->Release();
}

bool CParserBase::IsRecTag() const { return recTag; }

std::u16string& CParserBase::RestOfLine() {
    if (restOffset > 0) {
        restOfLine.erase(0, restOffset);
        restOffset = 0;
    }
    ForgetRestIndex(); // the caller may change the text
    return restOfLine;
}

void CParserBase::DiscardRestOfLine() {
    restOfLine.clear();
    restOffset = 0;
    ForgetRestIndex();
}

void CParserBase::ForgetRestIndex() { lastOccurrences.clear(); }

bool CParserBase::RestContains(std::u16string_view needle) {
    const std::u16string_view rest = RestView();
    if (rest.size() <= kDirectSearchLength) {
        if (needle.size() == 1)
            return text_search::FindChar(rest.data(), 0, rest.size(), needle[0]) != text_search::npos;
        return text_search::FindText(rest, needle) != text_search::npos;
    }
    // The rest holds a text exactly when the text's last occurrence in the line starts inside the
    // rest: fields are consumed from the front, so once known, the answer costs no search.
    auto found = std::find_if(lastOccurrences.begin(), lastOccurrences.end(),
                              [needle](const LastOccurrence& entry) { return entry.needle == needle; });
    if (found == lastOccurrences.end()) {
        lastOccurrences.push_back({needle, text_search::FindLastText(restOfLine, needle)});
        found = lastOccurrences.end() - 1;
    }
    return found->position != text_search::npos && found->position >= restOffset;
}

template <std::size_t N> void CParserBase::RestContainsEach(const char16_t (&chars)[N], bool (&has)[N]) {
    const std::u16string_view rest = RestView();
    if (rest.size() <= kDirectSearchLength) {
        text_search::FindEach(rest.data(), rest.size(), chars, has);
        return;
    }
    for (std::size_t k = 0; k < N; ++k)
        has[k] = RestContains(std::u16string_view(&chars[k], 1));
}

// The instance the point look-ahead uses.
template void CParserBase::RestContainsEach<5>(const char16_t (&)[5], bool (&)[5]);

void CParserBase::DropRestBack() {
    restOfLine.pop_back();
    // Only occurrences that ran into the dropped character move, each to the one before it; every
    // text moves backwards only, so this stays linear over a line.
    for (auto& entry : lastOccurrences)
        if (entry.position != text_search::npos && entry.position + entry.needle.size() > restOfLine.size())
            entry.position = text_search::FindLastText(restOfLine, entry.needle);
    if (RestEmpty())
        DiscardRestOfLine();
}

bool CParserBase::ParseValue(Plugin::IValueParser* parser, const std::u16string& text, double& v) {
    v = 0.0;
    return parser != nullptr && parser->Parse(text.c_str(), &v);
}

void CParserBase::ReplaceParser(Plugin::IValueParser*& slot, Plugin::IValueParser* fresh) {
    Plugin::IValueParser* old = slot;
    slot = fresh;
    if (old != nullptr)
        old->Release();
}

void CParserBase::Report(unsigned resourceId, const std::u16string* insert) {
    messageScratch = platform::LoadResourceString(resourceId);
    if (insert != nullptr) {
        const std::size_t at = messageScratch.find(u"%s");
        if (at != std::u16string::npos)
            messageScratch.replace(at, 2, *insert);
    }
    target->ReportMessage(messageScratch.c_str());
}

void CParserBase::NormalizeLine(std::u16string_view line, std::u16string& normalized) {
    AssignText(normalized, line.data(), line.size());
}

namespace {

// The bounds of a field cut by rule from text[first, last).
inline void CutBounds(const std::u16string& text, EFieldCut cut, std::size_t& first, std::size_t& last) {
    if (cut == EFieldCut::Trimmed)
        TrimBounds(text, first, last);
}

} // namespace

const std::u16string& CParserBase::TakeUntil(std::u16string& text, char16_t separator) {
    return TakeUntilBy(text, separator, EFieldCut::Trimmed);
}

const std::u16string& CParserBase::TakeUntilBy(std::u16string& text, char16_t separator, EFieldCut cut) {
    const std::size_t at = FindCharInline(text, separator, 0);
    std::size_t first = 0;
    std::size_t last = at == std::u16string::npos ? text.size() : at;
    CutBounds(text, cut, first, last);
    AssignText(takeResult, text.data() + first, last - first);
    if (at == std::u16string::npos || at + 1 == text.size())
        text.clear();
    else
        text.erase(0, at + 1);
    return takeResult;
}

const std::u16string& CParserBase::TakeLeft(std::u16string& text, int count) {
    std::size_t n = count < 0 ? 0 : static_cast<std::size_t>(count);
    if (n > text.size())
        n = text.size();
    std::size_t first = 0;
    std::size_t last = n;
    TrimBounds(text, first, last);
    AssignText(takeResult, text.data() + first, last - first);
    text.erase(0, n);
    return takeResult;
}

void CParserBase::CutNextField(std::size_t& first, std::size_t& last) {
    // The field is cut where it stands: what TakeUntil would return is restOfLine[first, last), and
    // the long remainder is neither copied nor moved for every field.
    const std::size_t at = FindCharInline(restOfLine, u'|', restOffset);
    first = restOffset;
    last = at == std::u16string::npos ? restOfLine.size() : at;
    restOffset = at == std::u16string::npos ? last : at + 1;
    CutBounds(restOfLine, fieldCut, first, last);
}

void CParserBase::EndField() {
    if (restOffset >= restOfLine.size())
        DiscardRestOfLine();
}

bool CParserBase::NextField(unsigned& kind) {
    // The token is looked up where it stands and value is written once, into a buffer that keeps
    // its capacity from field to field: cutting a field allocates nothing.
    kind = kKindNone;
    std::size_t first = 0;
    std::size_t last = 0;
    CutNextField(first, last);
    const char16_t* const data = restOfLine.data();
    // Tokens are short: the first few characters are looked at one by one before a wider search.
    std::size_t space = first;
    const std::size_t nearEnd = std::min(last, first + 4);
    while (space < nearEnd && data[space] != u' ')
        ++space;
    if (space == nearEnd)
        space = text_search::FindChar(data, nearEnd, last, u' ');
    if (space == text_search::npos) {
        AssignText(value, data + first, last - first);
        EndField();
        if (!value.empty() && spaceTag)
            Report(kNoSpace, &value);
        return false;
    }
    if (space == first) { // a field that starts with a space has no token: nothing of it is read
        AssignText(value, data + space + 1, last - space - 1);
        EndField();
        return false;
    }
    std::u16string_view token(data + first, space - first);
    char16_t shortened[3];
    if (token.size() >= 3 && IsDecimalDigit(token[2])) {
        // A digit after two letters numbers the field ("PI1"): the token is read without it. Only
        // the list's tokens have a kind, and none is longer than three characters.
        if (token.size() <= 4) {
            shortened[0] = token[0];
            shortened[1] = token[1];
            if (token.size() == 4)
                shortened[2] = token[3];
            token = std::u16string_view(shortened, token.size() - 1);
        } else {
            token = std::u16string_view();
        }
    }
    kind = KindOfToken(token);
    // The fields that nothing reads (None, TG, TR, ADR: no operation looks at their value, and their
    // unit is empty) leave value empty instead of holding a copy of their text.
    constexpr std::uint32_t kUnread = 1u << kKindNone | 1u << kKindTG | 1u << kKindTR | 1u << kKindADR;
    if ((kUnread >> kind & 1u) != 0)
        value.clear();
    else
        AssignText(value, data + space + 1, last - space - 1);
    EndField();
    return true;
}

void CParserBase::SplitValueAndUnit(unsigned kind, std::u16string& fieldValue, std::u16string& unit) {
    unit.clear();
    if (kind < kFirstValueKind)
        return;
    // t, the value trimmed at both ends, is fieldValue[first, last); the blanks in front of a
    // right-aligned number go eight at a time, the short number and unit one character at a time,
    // where a vector search would cost more in setting up than in looking.
    char16_t* const data = fieldValue.data();
    std::size_t first = 0;
    std::size_t last = fieldValue.size();
    TrimBounds(fieldValue, first, last);
    std::size_t space = first;
    while (space < last && data[space] != u' ')
        ++space;
    if (space < last) {
        // The number is what TakeUntil takes of t up to the space, by the format's rule (t starts with
        // no white space, so only its end can be trimmed); the unit is what follows, trimmed (t ends
        // with none).
        std::size_t numberLast = space;
        if (fieldCut == EFieldCut::Trimmed)
            while (numberLast > first && IsWideSpace(data[numberLast - 1]))
                --numberLast;
        std::size_t unitFirst = space + 1;
        while (unitFirst < last && IsWideSpace(data[unitFirst]))
            ++unitFirst;
        AssignText(unit, data + unitFirst, last - unitFirst);
        if (first > 0)
            for (std::size_t k = first; k < numberLast; ++k)
                data[k - first] = data[k];
        fieldValue.erase(numberLast - first); // shortens in place
        return;
    }
    AssignText(splitScratch, data + first, last - first);
    Report(kNoUnit, &splitScratch);
}

void CParserBase::Send(Plugin::IValueParser* parser, void (Plugin::IImportTarget::*operation)(double)) {
    double v = 0.0;
    if (ParseValue(parser, value, v))
        (target->*operation)(v);
}

void CParserBase::ParseLine(std::u16string_view line) {
    if (line.empty())
        return;
    // The line's code, name and unit start empty; kept as members, their buffers serve every line.
    std::u16string& code = lineCode;
    std::u16string& name = lineName;
    std::u16string& unit = lineUnit;
    code.clear();
    name.clear();
    unit.clear();

    const bool sMarked =
        line.size() >= 32 && line[31] == u'S' && line.find(u'Z') != std::u16string_view::npos;

    // The line, without white space at its start (except in REC500 lines), is normalized into
    // restOfLine, whose buffer serves every line.
    restOffset = 0;
    std::size_t first = 0;
    if (!IsRecTag())
        while (first < line.size() && IsWideSpace(line[first]))
            ++first;
    NormalizeLine(line.substr(first), restOfLine);
    ForgetRestIndex();

    std::size_t firstBegin = 0;
    std::size_t firstEnd = 0;
    CutNextField(firstBegin, firstEnd);
    // Compared where it stands: the first field is read for nothing else.
    const bool tagged = std::u16string_view(restOfLine.data() + firstBegin, firstEnd - firstBegin) ==
                        std::u16string_view(tag);
    EndField();
    if (!IsRecTag() && !tagged)
        Report(kUnknownFormat);

    while (!RestEmpty()) {
        unsigned kind = kKindNone;
        if (!NextField(kind))
            continue;
        SplitValueAndUnit(kind, value, unit);
        ApplyUnit(value, unit);
        switch (kind) {
        case kKindPI:
        case kKindKR:
            HandlePointId(sMarked, code, name);
            break;
        case kKindTI:
            HandleInfoText();
            break;
        case kKindX:
        case kKindN:
        case kKindN_:
            Send(lengthParser, &Plugin::IImportTarget::SetX);
            break;
        case kKindY:
        case kKindE:
        case kKindE_:
            Send(lengthParser, &Plugin::IImportTarget::SetY);
            break;
        case kKindZ:
            Send(lengthParser, &Plugin::IImportTarget::SetZ);
            break;
        case kKindSD:
            Send(lengthParser, &Plugin::IImportTarget::SetSlopeDistance);
            break;
        case kKindHD:
            Send(lengthParser, &Plugin::IImportTarget::SetHorizontalDistance);
            break;
        case kKindHz:
            OnAngle(value, 0);
            break;
        case kKindV1:
        case kKindV2:
        case kKindV3:
            OnAngle(value, 1);
            break;
        case kKindTh:
            OnTargetHeight();
            break;
        case kKindIh:
            OnInstrumentHeight();
            break;
        case kKindH:
            Send(lengthParser, &Plugin::IImportTarget::SetHeightDifference);
            break;
        case kKindT_:
            Send(temperatureParser, &Plugin::IImportTarget::SetTemperature);
            break;
        case kKindP:
            Send(pressureParser, &Plugin::IImportTarget::SetPressure);
            break;
        default: // None, TG, TR, ADR
            break;
        }
    }
}

void CParserBase::HandlePointId(bool sMarked, std::u16string& code, std::u16string& name) {
    if (FindCharInline(value, kCommonExcludedCharacter, 0) != std::u16string::npos)
        for (const std::u16string_view excluded : kExcludedPointTexts)
            if (Contains(value, excluded)) {
                DiscardRestOfLine();
                return;
            }
    if (hiddenPointCount > 0) {
        ++hiddenPointCount;
        if (hiddenPointCount == 5) {
            hiddenPointCount = 0;
        } else if (hiddenPointCount == 4) {
            if (restOfLine.compare(restOffset, 2, u"dT") == 0) {
                DiscardRestOfLine();
                return;
            }
            hiddenPointCount = 0;
        } else {
            DiscardRestOfLine();
            return;
        }
    }
    if (sMarked)
        return;
    OnPointId(value, code, name);
}

void CParserBase::HandleInfoText() {
    TrimWide(value);
    if (Contains(value, kNormalReflector)) {
        noReflector = false;
        DiscardRestOfLine();
    } else if (Contains(value, kNoReflectorText)) {
        noReflector = true;
        OnTargetHeight();
        DiscardRestOfLine();
    } else if (value == u"Set Hz") {
        if (++setHzCount == 1)
            OnOrientationBegun();
    } else if (value == u"HIDDEN POINT") {
        // A sequence that has ended with its dT line (4) or gone past it gives way to a new one:
        // counting on would drop every later point of the file.
        hiddenPointCount = hiddenPointCount >= 4 ? 1 : hiddenPointCount + 1;
        DiscardRestOfLine();
    } else if (setHzCount == 2) {
        setHzCount = 0;
        DiscardRestOfLine();
    } else {
        OnInfoText(value);
    }
}

void CParserBase::SplitPointId(std::u16string& pointId, std::u16string& code, std::u16string& name) {
    // What TakeLeft of 3 and then of 4 characters give, cut where they stand and written once.
    const std::size_t codeEnd = std::min<std::size_t>(3, pointId.size());
    const std::size_t nameEnd = std::min<std::size_t>(7, pointId.size());
    std::size_t first = 0;
    std::size_t last = codeEnd;
    TrimBounds(pointId, first, last);
    AssignText(code, pointId.data() + first, last - first);
    first = codeEnd;
    last = nameEnd;
    TrimBounds(pointId, first, last);
    AssignText(name, pointId.data() + first, last - first);
    pointId.erase(0, nameEnd);
}

void CParserBase::OnPointId(std::u16string& pointId, std::u16string& code, std::u16string& name) {
    SplitPointId(pointId, code, name);
    if (!name.empty()) {
        static constexpr char16_t kLetters[5] = {u'Z', u'X', u'N', u'Y', u'E'};
        bool has[5];
        RestContainsEach(kLetters, has);
        const bool hasZ = has[0];
        const bool hasX = has[1];
        const bool hasN = has[2];
        const bool hasY = has[3];
        const bool hasE = has[4];
        if (hasZ && !hasX && !hasN && !hasY && !hasE && !RestContains(u"HD")) {
            if (lastPointName.empty()) {
                DiscardRestOfLine();
                return;
            }
        } else if ((hasX || hasN) && (hasY || hasE || hasZ)) {
            lastPointName = name;
            target->BeginPoint(name.c_str());
        } else {
            target->BeginObservation(name.c_str());
        }
    }
    if (!code.empty())
        target->SetPointCode(code.c_str());
}

void CParserBase::OnAngle(std::u16string& angle, int kind) {
    double v = 0.0;
    if (!ParseValue(angleParser, angle, v))
        return;
    if (kind == 0)
        target->SetHorizontalAngle(v);
    else if (kind == 1)
        target->SetVerticalAngle(v);
}

void CParserBase::OnTargetHeight() {
    if (noReflector) {
        value = u"0.0";
        if (!lastPointName.empty())
            noReflector = false;
    }
    Send(lengthParser, &Plugin::IImportTarget::SetTargetHeight);
}

void CParserBase::OnInfoText(std::u16string&) {}

void CParserBase::OnOrientationBegun() {}

void CParserBase::OnInstrumentHeight() { Send(lengthParser, &Plugin::IImportTarget::SetInstrumentHeight); }
