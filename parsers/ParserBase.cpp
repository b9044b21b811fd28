#include "ParserBase.h"

#include "host/ImportTarget.h"
#include "platform/StringTable.h"

#include <algorithm>
#include <cstring>

const char16_t* const kFieldTokens[kFieldKindCount] = {
    u"None", u"PI", u"TI", u"TG", u"KR", u"TR", u"ADR", u"X",  u"N",  u"N_", u"Y",  u"E", u"E_",
    u"Z",    u"SD", u"HD", u"Hz", u"V1", u"V2", u"V3",  u"th", u"ih", u"h",  u"T_", u"P",
};

namespace {

constexpr unsigned kUnknownFormat = 103;
constexpr unsigned kNoSpace = 104;
constexpr unsigned kNoUnit = 105;

const char16_t* const kRec500Tag = u"Rec 500";

// Texts in a point identification that mark a line of computed results, not a measurement.
const char16_t* const kExcludedPointTexts[] = {
    u"INTERSECTION", u"COORDINATES", u"MEASURE", u"FREE STATIONING", u"SINGLE POINT ADJUSTMENT",
    u"INPUT VALUE"};

const char16_t* const kNormalReflector = u"NORMAL REFLECTOR         PR";
const char16_t* const kNoReflector = u"NO REFLECTOR             DR";

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

unsigned FieldKindOf(const std::u16string& token) {
    for (unsigned kind = 0; kind < kFieldKindCount; ++kind)
        if (token == kFieldTokens[kind])
            return kind;
    return kKindNone;
}

bool IsWideSpace(char16_t c) {
    if (c < 0x80)
        return c == u' ' || (c >= u'\t' && c <= u'\r');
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

void TrimWide(std::u16string& text) {
    std::size_t last = text.size();
    while (last > 0 && IsWideSpace(text[last - 1]))
        --last;
    std::size_t first = 0;
    while (first < last && IsWideSpace(text[first]))
        ++first;
    if (last < text.size())
        text.erase(last);
    if (first > 0)
        text.erase(0, first);
}

CParserBase::CParserBase(Plugin::IImportTarget* importTarget, const CImportSettings* importSettings,
                         const char16_t* formatTag)
    : settings(importSettings), target(importTarget), tag(formatTag) {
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

bool CParserBase::IsRecTag() const { return tag == kRec500Tag; }

std::u16string& CParserBase::RestOfLine() {
    if (restOffset > 0) {
        restOfLine.erase(0, restOffset);
        restOffset = 0;
    }
    lastOccurrences.clear(); // the caller may change the text
    return restOfLine;
}

void CParserBase::DiscardRestOfLine() {
    restOfLine.clear();
    restOffset = 0;
    lastOccurrences.clear();
}

bool CParserBase::RestContains(const char16_t* needle) {
    // The rest holds the needle exactly when its last occurrence in the line starts inside the rest.
    auto found = std::find_if(lastOccurrences.begin(), lastOccurrences.end(),
                              [needle](const LastOccurrence& entry) { return entry.needle == needle; });
    if (found == lastOccurrences.end()) {
        lastOccurrences.push_back({needle, restOfLine.rfind(needle)});
        found = lastOccurrences.end() - 1;
    }
    return found->position != std::u16string::npos && found->position >= restOffset;
}

void CParserBase::DropRestBack() {
    restOfLine.pop_back();
    // Only an occurrence that ran into the dropped character moves: to the one before it.
    for (auto& entry : lastOccurrences)
        if (entry.position != std::u16string::npos &&
            entry.position + entry.needle.size() > restOfLine.size())
            entry.position = restOfLine.rfind(entry.needle);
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
    const std::size_t at = text.empty() ? std::u16string::npos : text.find(separator);
    if (at != std::u16string::npos) {
        takeResult.assign(text, 0, at);
        text.erase(0, at + 1);
    } else {
        takeResult.swap(text);
        text.clear();
    }
    TrimWide(takeResult);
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

std::u16string CParserBase::TakeNextField() {
    // TakeUntil sees the rest of the line only up to its first '|': what it takes and leaves is the
    // same, and the long remainder is not moved for every field.
    const std::size_t at = restOfLine.find(u'|', restOffset);
    const std::size_t end = at == std::u16string::npos ? restOfLine.size() : at + 1;
    fieldScratch.assign(restOfLine, restOffset, end - restOffset);
    restOffset = end;
    std::u16string field = TakeUntil(fieldScratch, u'|');
    if (!fieldScratch.empty()) { // a replacement that left text behind gets it back at the front
        restOfLine.insert(restOffset, fieldScratch);
        lastOccurrences.clear();
    }
    if (restOffset >= restOfLine.size())
        DiscardRestOfLine();
    return field;
}

const std::u16string& CParserBase::NextField() {
    token.clear();
    value = TakeNextField();
    if (value.empty())
        return token;
    const std::size_t space = value.find(u' ');
    if (space != std::u16string::npos) {
        token.assign(value, 0, space);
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
    splitScratch = fieldValue;
    TrimWide(splitScratch);
    if (!splitScratch.empty() && splitScratch.find(u' ') != std::u16string::npos) {
        numberText = TakeUntil(splitScratch, u' ');
        unit = splitScratch;
        TrimWide(unit);
        fieldValue = numberText;
        return;
    }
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

    restOfLine = line;
    restOffset = 0;
    if (!IsRecTag()) {
        std::size_t first = 0;
        while (first < restOfLine.size() && IsWideSpace(restOfLine[first]))
            ++first;
        restOfLine.erase(0, first);
    }
    restOfLine = NormalizeLine(restOfLine);
    lastOccurrences.clear();

    const std::u16string first = TakeNextField();
    if (!IsRecTag() && first != tag)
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
    for (const char16_t* excluded : kExcludedPointTexts)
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
