#include "ParserBase.h"

#include "host/ImportTarget.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ELTA_FIND_SSE2 1
#ifdef _MSC_VER
#include <intrin.h>
#endif
#endif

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

constexpr std::u16string_view kNormalReflector = u"NORMAL REFLECTOR         PR";
constexpr std::u16string_view kNoReflector = u"NO REFLECTOR             DR";

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

unsigned FieldKindOf(const std::u16string& token) {
    // The list, looked up by length and letters; the same answers as comparing with every entry.
    const char16_t a = token.empty() ? 0 : token[0];
    const char16_t b = token.size() < 2 ? 0 : token[1];
    switch (token.size()) {
    case 1:
        switch (a) {
        case u'X':
            return kKindX;
        case u'N':
            return kKindN;
        case u'Y':
            return kKindY;
        case u'E':
            return kKindE;
        case u'Z':
            return kKindZ;
        case u'h':
            return kKindH;
        case u'P':
            return kKindP;
        default:
            return kKindNone;
        }
    case 2:
        switch (a) {
        case u'P':
            return b == u'I' ? kKindPI : kKindNone;
        case u'T':
            return b == u'I'   ? kKindTI
                   : b == u'G' ? kKindTG
                   : b == u'R' ? kKindTR
                   : b == u'_' ? kKindT_
                               : kKindNone;
        case u'K':
            return b == u'R' ? kKindKR : kKindNone;
        case u'N':
            return b == u'_' ? kKindN_ : kKindNone;
        case u'E':
            return b == u'_' ? kKindE_ : kKindNone;
        case u'S':
            return b == u'D' ? kKindSD : kKindNone;
        case u'H':
            return b == u'D' ? kKindHD : b == u'z' ? kKindHz : kKindNone;
        case u'V':
            return b == u'1' ? kKindV1 : b == u'2' ? kKindV2 : b == u'3' ? kKindV3 : kKindNone;
        case u't':
            return b == u'h' ? kKindTh : kKindNone;
        case u'i':
            return b == u'h' ? kKindIh : kKindNone;
        default:
            return kKindNone;
        }
    case 3:
        return token == u"ADR" ? kKindADR : kKindNone;
    default:
        return kKindNone; // "None" is kind 0 as well
    }
}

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
inline void TrimBounds(const std::u16string& text, std::size_t& begin, std::size_t& end) {
    const char16_t* const data = text.data();
    while (end > begin && IsWideSpace(data[end - 1]))
        --end;
    while (begin < end && IsWideSpace(data[begin]))
        ++begin;
}

} // namespace

#ifdef ELTA_FIND_SSE2
namespace {

// The index of the lowest set bit of a non-zero mask.
unsigned LowestBit(unsigned mask) {
#ifdef _MSC_VER
    unsigned long index = 0;
    _BitScanForward(&index, mask);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}

// Two bits per character that equals c, for the eight characters at data.
unsigned MatchMask(const char16_t* data, __m128i needle) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle)));
}

} // namespace
#endif

namespace {

// Eight characters at a time where the processor has the instructions for it.
inline std::size_t FindCharInline(const std::u16string& text, char16_t c, std::size_t from) {
    const char16_t* const data = text.data();
    const std::size_t size = text.size();
    if (from >= size)
        return std::u16string::npos;
    std::size_t i = from;
#ifdef ELTA_FIND_SSE2
    if (size - from >= 8) {
        const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
        for (; i + 8 <= size; i += 8)
            if (const unsigned mask = MatchMask(data + i, needle))
                return i + LowestBit(mask) / 2;
        if (i == size)
            return std::u16string::npos;
        // The last eight characters: those of them before i hold no c, as the loop has seen.
        const std::size_t start = size - 8;
        const unsigned mask = MatchMask(data + start, needle);
        return mask != 0 ? start + LowestBit(mask) / 2 : std::u16string::npos;
    }
#endif
    for (; i < size; ++i)
        if (data[i] == c)
            return i;
    return std::u16string::npos;
}

} // namespace

std::size_t FindChar(const std::u16string& text, char16_t c, std::size_t from) {
    return FindCharInline(text, c, from);
}

std::size_t FindText(const std::u16string& text, std::u16string_view needle) {
    if (needle.empty())
        return 0;
    if (needle.size() > text.size())
        return std::u16string::npos;
    // The candidates are found by the needle's second character, which in these texts is rarer than
    // the first ('|' or a capital); they come in order, so the first match is the first occurrence.
    const std::size_t anchor = needle.size() >= 2 ? 1 : 0;
    const std::size_t lastStart = text.size() - needle.size();
    const std::u16string_view view(text);
    for (std::size_t at = FindCharInline(text, needle[anchor], anchor);
         at != std::u16string::npos && at - anchor <= lastStart;
         at = FindCharInline(text, needle[anchor], at + 1))
        if (view.compare(at - anchor, needle.size(), needle) == 0)
            return at - anchor;
    return std::u16string::npos;
}

void TrimWide(std::u16string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    TrimBounds(text, first, last);
    if (first > 0)
        std::char_traits<char16_t>::move(&text[0], &text[first], last - first);
    if (last - first < text.size())
        text.resize(last - first);
}

CParserBase::CParserBase(Plugin::IImportTarget* importTarget, const CImportSettings* importSettings,
                         const char16_t* formatTag)
    : settings(importSettings), target(importTarget), tag(formatTag), recTag(tag == kRec500Tag) {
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

void CParserBase::ForgetRestIndex() {
    restIndexed = false;
    lastOccurrences.clear();
}

bool CParserBase::RestContains(std::u16string_view needle) {
    // The rest holds a text exactly when the text's last occurrence in the line starts inside the
    // rest: fields are consumed from the front, so once known, the answer costs no search.
    if (!restIndexed) {
        std::fill(std::begin(lastChar), std::end(lastChar), std::size_t{0});
        for (std::size_t i = restOffset; i < restOfLine.size(); ++i)
            if (restOfLine[i] < 128)
                lastChar[restOfLine[i]] = i + 1;
        restIndexed = true;
    }
    bool ascii = true;
    for (const char16_t c : needle) {
        if (c >= 128)
            ascii = false;
        else if (lastChar[c] <= restOffset)
            return false; // one of its characters is not in the rest
    }
    if (ascii && needle.size() <= 1)
        return true;
    auto found = std::find_if(lastOccurrences.begin(), lastOccurrences.end(),
                              [needle](const LastOccurrence& entry) { return entry.needle == needle; });
    if (found == lastOccurrences.end()) {
        lastOccurrences.push_back(
            {needle, restOfLine.rfind(needle.data(), std::u16string::npos, needle.size())});
        found = lastOccurrences.end() - 1;
    }
    return found->position != std::u16string::npos && found->position >= restOffset;
}

void CParserBase::DropRestBack() {
    const char16_t dropped = restOfLine.back();
    restOfLine.pop_back();
    // Only occurrences that ran into the dropped character move, each to the one before it; every
    // character and text moves backwards only, so this stays linear over a line.
    if (restIndexed && dropped < 128 && lastChar[dropped] == restOfLine.size() + 1) {
        std::size_t i = restOfLine.size();
        while (i > restOffset && restOfLine[i - 1] != dropped)
            --i;
        lastChar[dropped] = i > restOffset ? i : 0;
    }
    for (auto& entry : lastOccurrences)
        if (entry.position != std::u16string::npos &&
            entry.position + entry.needle.size() > restOfLine.size())
            entry.position = restOfLine.rfind(entry.needle.data(), std::u16string::npos, entry.needle.size());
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

std::u16string CParserBase::NormalizeLine(const std::u16string& line) { return line; }

const std::u16string& CParserBase::TakeUntil(std::u16string& text, char16_t separator) {
    takeResult.clear();
    const std::size_t at = FindCharInline(text, separator, 0);
    if (at != std::u16string::npos) {
        // Only the trimmed part is copied.
        std::size_t first = 0;
        std::size_t last = at;
        TrimBounds(text, first, last);
        takeResult.assign(text, first, last - first);
        if (at + 1 == text.size())
            text.clear();
        else
            text.erase(0, at + 1);
    } else {
        std::size_t first = 0;
        std::size_t last = text.size();
        TrimBounds(text, first, last);
        if (first == 0) { // the usual field: only its end is trimmed, so its buffer changes hands
            text.erase(last);
            takeResult = std::move(text);
        } else {
            takeResult.append(text, first, last - first);
        }
        text.clear();
    }
    return takeResult;
}

const std::u16string& CParserBase::TakeLeft(std::u16string& text, int count) {
    std::size_t n = count < 0 ? 0 : static_cast<std::size_t>(count);
    if (n > text.size())
        n = text.size();
    takeResult.assign(text, 0, n);
    text.erase(0, n);
    TrimWide(takeResult);
    return takeResult;
}

void CParserBase::TakeNextField(std::u16string& field) {
    // TakeUntil sees the rest of the line only up to its first '|': what it takes and leaves is the
    // same, and the long remainder is not moved for every field. The member buffers keep their
    // capacity from field to field, so cutting a field allocates nothing.
    // The field goes to TakeUntil without its '|': it then takes the whole text, which is what it
    // takes up to the '|' otherwise, and its buffer changes hands instead of being copied.
    const std::size_t at = FindCharInline(restOfLine, u'|', restOffset);
    const std::size_t end = at == std::u16string::npos ? restOfLine.size() : at;
    fieldScratch.clear();
    fieldScratch.append(restOfLine, restOffset, end - restOffset);
    restOffset = at == std::u16string::npos ? end : end + 1;
    const std::u16string& taken = TakeUntil(fieldScratch, u'|');
    // The result buffer is overwritten by the next cut anyway: take its text instead of copying it.
    if (&taken == &takeResult)
        field = std::move(takeResult);
    else
        field = taken;
    if (!fieldScratch.empty()) { // a replacement that left text behind gets it back at the front
        restOfLine.insert(restOffset, fieldScratch);
        ForgetRestIndex();
    }
    if (restOffset >= restOfLine.size())
        DiscardRestOfLine();
}

const std::u16string& CParserBase::NextField() {
    token.clear();
    TakeNextField(value);
    if (value.empty())
        return token;
    const std::size_t space = FindCharInline(value, u' ', 0);
    if (space != std::u16string::npos) {
        token.append(value, 0, space);
        value.erase(0, space + 1);
        if (token.size() >= 3 && IsDecimalDigit(token[2]))
            token.erase(2, 1);
        return token;
    }
    if (tag == u"For R4" || tag == u"For R5")
        Report(kNoSpace, &value);
    return token;
}

void CParserBase::SplitValueAndUnit(unsigned kind, std::u16string& fieldValue, std::u16string& unit) {
    unit.clear();
    if (kind < kFirstValueKind)
        return;
    // t, the value trimmed at both ends, is fieldValue[first, last).
    std::size_t first = 0;
    std::size_t last = fieldValue.size();
    TrimBounds(fieldValue, first, last);
    const std::size_t space = FindCharInline(fieldValue, u' ', first);
    if (space != std::u16string::npos && space < last) {
        // TakeUntil gets the text before the first space: it takes all of it, as it takes the text
        // up to the space from all of t.
        splitScratch.clear();
        splitScratch.append(fieldValue, first, space - first);
        const std::u16string& taken = TakeUntil(splitScratch, u' ');
        if (&taken == &takeResult)
            numberText = std::move(takeResult);
        else
            numberText = taken;
        std::size_t unitFirst = space + 1;
        std::size_t unitLast = last;
        TrimBounds(fieldValue, unitFirst, unitLast);
        unit.append(fieldValue, unitFirst, unitLast - unitFirst);
        fieldValue = std::move(numberText); // numberText is scratch: nothing reads it after this
        return;
    }
    splitScratch.assign(fieldValue, first, last - first);
    Report(kNoUnit, &splitScratch);
}

void CParserBase::Send(Plugin::IValueParser* parser, void (Plugin::IImportTarget::*operation)(double)) {
    double v = 0.0;
    if (ParseValue(parser, value, v))
        (target->*operation)(v);
}

void CParserBase::ParseLine(const std::u16string& line) {
    if (line.empty())
        return;
    std::u16string code;
    std::u16string name;
    std::u16string unit;

    const bool sMarked = line.size() >= 32 && line[31] == u'S' && line.find(u'Z') != std::u16string::npos;

    // NormalizeLine gets the line itself unless white space has to come off its start first (in the
    // scratch buffer, which no cut uses yet): one copy of the line fewer.
    restOffset = 0;
    std::size_t first = 0;
    if (!IsRecTag())
        while (first < line.size() && IsWideSpace(line[first]))
            ++first;
    if (first == 0) {
        restOfLine = NormalizeLine(line);
    } else {
        fieldScratch.assign(line, first, std::u16string::npos);
        restOfLine = NormalizeLine(fieldScratch);
    }
    ForgetRestIndex();

    TakeNextField(firstField);
    if (!IsRecTag() && firstField != tag)
        Report(kUnknownFormat);

    while (!RestEmpty()) {
        if (NextField().empty())
            continue;
        const unsigned kind = FieldKindOf(token);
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
    } else if (Contains(value, kNoReflector)) {
        noReflector = true;
        OnTargetHeight();
        DiscardRestOfLine();
    } else if (value == u"Set Hz") {
        ++setHzCount;
    } else if (value == u"HIDDEN POINT") {
        ++hiddenPointCount;
        DiscardRestOfLine();
    } else if (setHzCount == 2) {
        setHzCount = 0;
        DiscardRestOfLine();
    } else {
        OnInfoText(value);
    }
}

void CParserBase::SplitPointId(std::u16string& pointId, std::u16string& code, std::u16string& name) {
    code = TakeLeft(pointId, 3);
    name = TakeLeft(pointId, 4);
}

void CParserBase::OnPointId(std::u16string& pointId, std::u16string& code, std::u16string& name) {
    SplitPointId(pointId, code, name);
    if (!name.empty()) {
        const bool hasZ = RestContains(u"Z");
        const bool hasX = RestContains(u"X");
        const bool hasN = RestContains(u"N");
        const bool hasY = RestContains(u"Y");
        const bool hasE = RestContains(u"E");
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

void CParserBase::OnInstrumentHeight() { Send(lengthParser, &Plugin::IImportTarget::SetInstrumentHeight); }
