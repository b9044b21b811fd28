#include "ParserBase.h"
#include "FormatFacts.h"

#include "ValueSplit.h"

#include "platform/StringTable.h"
#include <elta-import/ImportTarget.h>

#include <algorithm>
#include <string_view>

namespace {

// The S-mark of a line: its character at this index is 'S' (the line is at least one longer) and it
// holds a 'Z' anywhere.
constexpr std::size_t kSMarkIndex = 31;
constexpr char16_t kSMark = u'S';
constexpr char16_t kSMarkZ = u'Z';

// The hidden-point sequence counts its point identifications from 1 (its TI text): those at 2 and 3
// are dropped, the one at kHiddenPointDtCount only when its line goes on with "dT", and at
// kHiddenPointEndCount the sequence has run its course.
constexpr std::int32_t kHiddenPointDtCount = 4;
constexpr std::int32_t kHiddenPointEndCount = 5;

// A point identification of R4 and R5: the code in its first characters, the name in those after.
constexpr std::size_t kSplitCodeLength = 3;
constexpr std::size_t kSplitNameLength = 4;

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

constexpr bool ExcludedTextsEndInLetters() {
    for (const std::u16string_view text : kExcludedPointTexts)
        if (text.empty() || text.back() < u'A' || text.back() > u'Z')
            return false;
    return true;
}
static_assert(ExcludedTextsEndInLetters(),
              "an excluded text can only stand before the value's trailing white space");
static_assert(kCommonExcludedCharacter != 0, "the excluded texts share a character");

constexpr std::u16string_view kNormalReflector = u"NORMAL REFLECTOR         PR";
// Compared as views, which look at the lengths first, not with the literal's length counted out on
// every information text.
constexpr std::u16string_view kSetHz = u"Set Hz";
constexpr std::u16string_view kHiddenPoint = u"HIDDEN POINT";
// The line the instruments close a recording with, in every format with a tag; it holds no data.
constexpr std::u16string_view kEndLine = u"END";

} // namespace

CParserBase::CParserBase(Plugin::IImportTarget* importTarget, const SPointLayout& pointLayout,
                         const SFormatDescription& formatDescription)
    : layout(pointLayout), target(importTarget), format(formatDescription) {
    factory.Reset(target->GetValueParserFactory());
    if (factory) {
        lengthParser.Reset(factory->GetLengthParser(0));
        angleParser.Reset(factory->GetAngleParser(1));
        pressureParser.Reset(factory->GetPressureParser(0));
        temperatureParser.Reset(factory->GetTemperatureParser(0));
    }
}

CParserBase::~CParserBase() = default;

bool CParserBase::ParseValue(Plugin::IValueParser* parser, const std::u16string& text, double& v) {
    v = 0.0;
    return parser != nullptr && parser->Parse(text.c_str(), &v);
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

std::u16string_view CParserBase::NormalizeLine(std::u16string_view line) { return line; }

// Kept inline in the driver's field loop, which calls it for every field of every line.
template <EFieldCut kCut, EValueUnits kUnits, EFieldEnds kEnds>
ELTA_ALWAYS_INLINE inline bool CParserBase::NextField(unsigned& kind, std::u16string_view& unit) {
    // The token is looked up where it stands and value is written once, into a buffer that keeps
    // its capacity from field to field: cutting a field allocates nothing.
    kind = kKindNone;
    std::size_t first = 0;
    std::size_t last = 0;
    const SFieldEnd* const known = CutField<kEnds>(kCut, first, last);
    const char16_t* const data = LineData();
    std::size_t space = first;
    if (known != nullptr) { // a field whose format has found its token
        space = known->space;
        kind = known->kind;
    } else {
#ifdef ELTA_SIMD_SSE2
        // Tokens are short: the first eight characters are looked at at once (or the few of a short
        // field one by one) before a wider search.
        if (last - first >= 8) {
            const unsigned mask =
                text_search::MatchMask(data + first, _mm_set1_epi16(static_cast<short>(u' ')));
            space = mask != 0 ? first + text_search::LowestBit(mask) / 2
                              : text_search::FindChar(data, first + 8, last, u' ');
        } else
#endif
        {
            while (space < last && data[space] != u' ')
                ++space;
            if (space == last)
                space = text_search::npos;
        }
        if (space == text_search::npos) {
            // An empty field (as every blank one is, trimmed) is passed over without a copy.
            if (first == last)
                value.clear();
            else
                AssignText(value, data + first, last - first);
            EndField();
            if (!value.empty() && format.reportsNoSpace)
                Report(platform::kStrNoSpace, &value);
            return false;
        }
        if (space == first) { // a field that starts with a space has no token: nothing of it is read
            value.clear();
            EndField();
            return false;
        }
        std::u16string_view token(data + first, space - first);
        char16_t shortened[3];
        static_assert(format_facts::kFieldNumberPlace == 2, "the copy below drops the third character");
        if (token.size() > format_facts::kFieldNumberPlace &&
            IsDecimalDigit(token[format_facts::kFieldNumberPlace])) {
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
        kind = field_tokens::KindOfToken(token);
    }
    // The fields that nothing reads (None, TG, TR, ADR: no operation looks at their value, and their
    // unit is empty) leave value empty instead of holding a copy of their text.
    constexpr std::uint32_t kUnread = 1u << kKindNone | 1u << kKindTG | 1u << kKindTR | 1u << kKindADR;
    if (kind < kFirstValueKind) {
        if ((kUnread >> kind & 1u) != 0)
            value.clear();
        else if (kind != kKindTI) // a point identification is read where it stands
            pointIdText = std::u16string_view(data + space + 1, last - space - 1);
        else
            AssignText(value, data + space + 1, last - space - 1);
        EndField();
        unit = std::u16string_view(); // fields of these kinds carry no unit
        return true;
    }
    if (kUnits == EValueUnits::Fixed) {
        AssignText(value, data + space + 1, last - space - 1);
        unit = std::u16string_view();
        EndField();
        return true;
    }
    // Number and unit are copied from the line where they stand, not the field copied whole and then
    // cut in it: the same texts and the same report as splitting the copy, before the rest of the line
    // may be dropped.
    if (!SplitValueText(data, space + 1, last, kCut, value, unit, kCut == EFieldCut::Trimmed)) {
        std::size_t textFirst = space + 1;
        std::size_t textLast = last;
        TrimBounds(data, textFirst, textLast);
        AssignText(splitScratch, data + textFirst, textLast - textFirst);
        Report(platform::kStrNoUnit, &splitScratch);
    }
    EndField();
    return true;
}

// Kept inline in the driver's field loop.
ELTA_ALWAYS_INLINE inline void CParserBase::RenewFixedUnitParsers() {
    // The factory is looked at once: the host's calls cannot change which one this parser holds.
    Plugin::IValueParserFactory* const parsers = factory.Get();
    angleParser.Reset(parsers != nullptr ? parsers->GetAngleParser(1) : nullptr);
    lengthParser.Reset(parsers != nullptr ? parsers->GetLengthParser(0) : nullptr);
}

// Kept inline in the driver's switch, which calls it for most value fields.
ELTA_ALWAYS_INLINE inline void CParserBase::Send(Plugin::IValueParser* parser, const std::u16string& text,
                                                 void (Plugin::IImportTarget::*operation)(double)) {
    double v = 0.0;
    if (ParseValue(parser, text, v))
        (target->*operation)(v);
}

// Kept inline in ParseLine, once for each way of ending the fields.
template <EFieldEnds kEnds>
ELTA_ALWAYS_INLINE inline void CParserBase::ReadLine(bool sMarked, std::u16string& code,
                                                     std::u16string& name) {
    std::size_t firstBegin = 0;
    std::size_t firstEnd = 0;
    CutField<kEnds>(format.cut, firstBegin, firstEnd);
    // Compared where it stands: the first field is read for nothing else.
    const bool untagged =
        format.reportsUntagged &&
        !SameText(std::u16string_view(LineData() + firstBegin, firstEnd - firstBegin), format.tag);
    const bool report = untagged && !IsEndLine(firstBegin, firstEnd);
    EndField();
    if (report)
        Report(platform::kStrUnknownFormat);

    // The fields are read by a loop made for the format's way of cutting them and of its units.
    const bool trimmed = format.cut == EFieldCut::Trimmed;
    if (valueUnits == EValueUnits::Recorded) {
        if (trimmed)
            ReadFields<EFieldCut::Trimmed, EValueUnits::Recorded, kEnds>(sMarked, code, name);
        else
            ReadFields<EFieldCut::AsRecorded, EValueUnits::Recorded, kEnds>(sMarked, code, name);
    } else if (trimmed) {
        ReadFields<EFieldCut::Trimmed, EValueUnits::Fixed, kEnds>(sMarked, code, name);
    } else {
        ReadFields<EFieldCut::AsRecorded, EValueUnits::Fixed, kEnds>(sMarked, code, name);
    }
}

bool CParserBase::IsEndLine(std::size_t first, std::size_t last) const {
    // The first field is the whole line: no '|' ended it.
    if (!RestEmpty() || RestOffset() == 0 || LineData()[RestOffset() - 1] == u'|')
        return false;
    TrimBounds(LineData(), first, last);
    return std::u16string_view(LineData() + first, last - first) == kEndLine;
}

void CParserBase::ParseLine(std::u16string_view line) {
    if (line.empty())
        return;
    // The line's code and name start empty; kept as members, their buffers serve every line.
    std::u16string& code = lineCode;
    std::u16string& name = lineName;
    code.clear();
    name.clear();

    const bool sMarked = line.size() > kSMarkIndex && line[kSMarkIndex] == kSMark &&
                         line.find(kSMarkZ) != std::u16string_view::npos;

    // The line, without white space at its start unless the format keeps it, is read where it
    // stands, or as the format rewrites it.
    std::size_t first = 0;
    if (format.skipsLeadingSpace)
        while (first < line.size() && IsWideSpace(line[first]))
            ++first;
    knownRest = SKnownRest();
    listed.ends = nullptr;
    const std::u16string_view normalized = NormalizeLine(line.substr(first));
    if (listed.ends != nullptr) {
        UseListedLine(normalized, listed.ends, listed.count);
        ReadLine<EFieldEnds::Listed>(sMarked, code, name);
    } else {
        UseLine(normalized);
        ReadLine<EFieldEnds::Searched>(sMarked, code, name);
    }
}

template <EFieldCut kCut, EValueUnits kUnits, EFieldEnds kEnds>
void CParserBase::ReadFields(bool sMarked, std::u16string& code, std::u16string& name) {
    std::u16string_view unit; // the unit word of a value field, where it stands in the line
    while (!RestEmpty()) {
        unsigned kind = kKindNone;
        if (!NextField<kCut, kUnits, kEnds>(kind, unit))
            continue;
        // The base ApplyUnit does nothing with an empty unit word; fixed units are renewed for
        // every field.
        if (kUnits == EValueUnits::Fixed)
            RenewFixedUnitParsers();
        else if (!unit.empty())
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
            Send(lengthParser.Get(), value, &Plugin::IImportTarget::SetX);
            break;
        case kKindY:
        case kKindE:
        case kKindE_:
            Send(lengthParser.Get(), value, &Plugin::IImportTarget::SetY);
            break;
        case kKindZ:
            Send(lengthParser.Get(), value, &Plugin::IImportTarget::SetZ);
            break;
        case kKindSD:
            Send(lengthParser.Get(), value, &Plugin::IImportTarget::SetSlopeDistance);
            break;
        case kKindHD:
            Send(lengthParser.Get(), value, &Plugin::IImportTarget::SetHorizontalDistance);
            break;
        case kKindHz:
            OnAngle(value, EAngleKind::Horizontal);
            break;
        case kKindV1:
        case kKindV2:
        case kKindV3:
            OnAngle(value, EAngleKind::Vertical);
            break;
        case kKindTh:
            OnTargetHeight(value);
            break;
        case kKindIh:
            OnInstrumentHeight(value);
            break;
        case kKindH:
            Send(lengthParser.Get(), value, &Plugin::IImportTarget::SetHeightDifference);
            break;
        case kKindT_:
            Send(temperatureParser.Get(), value, &Plugin::IImportTarget::SetTemperature);
            break;
        case kKindP:
            Send(pressureParser.Get(), value, &Plugin::IImportTarget::SetPressure);
            break;
        default: // None, TG, TR, ADR
            break;
        }
    }
}

void CParserBase::HandlePointId(bool sMarked, std::u16string& code, std::u16string& name) {
    const std::u16string_view pointId = pointIdText;
    if (text_search::FindChar(pointId.data(), 0, pointId.size(), kCommonExcludedCharacter) !=
        text_search::npos) {
        // Each text ends in a letter, so it can only stand in the identification up to its last character
        // other than white space: the texts longer than that part are not looked for.
        std::size_t first = 0;
        std::size_t last = pointId.size();
        TrimBounds(pointId.data(), first, last);
        const std::u16string_view searched(pointId.data(), last);
        for (const std::u16string_view excluded : kExcludedPointTexts)
            if (Contains(searched, excluded)) {
                DiscardRestOfLine();
                return;
            }
    }
    if (hiddenPointCount > 0) {
        ++hiddenPointCount;
        if (hiddenPointCount == kHiddenPointEndCount) {
            hiddenPointCount = 0;
        } else if (hiddenPointCount == kHiddenPointDtCount) {
            if (RestView().compare(0, 2, u"dT") == 0) {
                DiscardRestOfLine();
                return;
            }
            hiddenPointCount = 0;
        } else {
            DiscardRestOfLine();
            return;
        }
    }
    if (sMarked) {
        OnMarkedPointId(pointId, code, name);
        return;
    }
    OnPointId(pointId, code, name);
}

void CParserBase::HandleInfoText() {
    TrimWide(value);
    if (Contains(value, kNormalReflector)) {
        noReflector = false;
        DiscardRestOfLine();
    } else if (Contains(value, kNoReflectorText)) {
        noReflector = true;
        OnTargetHeight(value);
        DiscardRestOfLine();
    } else if (SameText(value, kSetHz)) {
        if (++setHzCount == 1)
            OnOrientationBegun();
    } else if (SameText(value, kHiddenPoint)) {
        // A sequence that has ended with its dT line or gone past it gives way to a new one: counting
        // on would drop every later point of the file.
        hiddenPointCount = hiddenPointCount >= kHiddenPointDtCount ? 1 : hiddenPointCount + 1;
        DiscardRestOfLine();
    } else if (setHzCount == 2) {
        setHzCount = 0;
        DiscardRestOfLine();
    } else {
        OnInfoText(value);
    }
}

void CParserBase::SplitPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name) {
    // What TakeLeft of 3 and then of 4 characters give, cut where they stand and written once.
    const std::size_t codeEnd = std::min(kSplitCodeLength, pointId.size());
    const std::size_t nameEnd = std::min(kSplitCodeLength + kSplitNameLength, pointId.size());
    std::size_t first = 0;
    std::size_t last = codeEnd;
    TrimBounds(pointId.data(), first, last);
    AssignText(code, pointId.data() + first, last - first);
    first = codeEnd;
    last = nameEnd;
    TrimBounds(pointId.data(), first, last);
    AssignText(name, pointId.data() + first, last - first);
}

// Kept inline in OnPointId, which every format but REC500 reads its point fields with.
ELTA_ALWAYS_INLINE inline void CParserBase::BeginRecordInline(std::u16string_view name,
                                                              std::u16string_view code) {
    if (!name.empty()) {
        static constexpr char16_t kLetters[5] = {u'Z', u'X', u'N', u'Y', u'E'};
        const bool known = knownRest.offset != 0 && knownRest.offset == RestOffset();
        bool hasZ = false;
        bool hasX = false;
        bool hasN = false;
        bool hasY = false;
        bool hasE = false;
        if (known) {
            const unsigned texts = knownRest.texts;
            hasZ = (texts & kKnownZ) != 0;
            hasX = (texts & kKnownX) != 0;
            hasN = (texts & kKnownN) != 0;
            hasY = (texts & kKnownY) != 0;
            hasE = (texts & kKnownE) != 0;
        } else {
            bool has[5];
            RestContainsEach(kLetters, has);
            hasZ = has[0];
            hasX = has[1];
            hasN = has[2];
            hasY = has[3];
            hasE = has[4];
        }
        const auto hasHD = [this, known] {
            return known ? (knownRest.texts & kKnownHD) != 0 : RestContains(u"HD");
        };
        if (hasZ && !hasX && !hasN && !hasY && !hasE && !hasHD()) {
            if (lastPointName.empty()) {
                DiscardRestOfLine();
                return;
            }
        } else if ((hasX || hasN) && (hasY || hasE || hasZ)) {
            AssignText(lastPointName, name.data(), name.size());
            target->BeginPoint(name.data());
        } else {
            target->BeginObservation(name.data());
        }
    }
    if (!code.empty())
        target->SetPointCode(code.data());
}

void CParserBase::OnPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name) {
    SplitPointId(pointId, code, name);
    BeginRecordInline(name, code);
}

void CParserBase::BeginRecord(std::u16string_view name, std::u16string_view code) {
    BeginRecordInline(name, code);
}

void CParserBase::OnAngle(std::u16string& angle, EAngleKind kind) {
    double v = 0.0;
    if (!ParseValue(angleParser.Get(), angle, v))
        return;
    if (kind == EAngleKind::Horizontal)
        target->SetHorizontalAngle(v);
    else
        target->SetVerticalAngle(v);
}

void CParserBase::OnTargetHeight(std::u16string& height) {
    if (noReflector) {
        height = u"0.0";
        if (!lastPointName.empty())
            noReflector = false;
    }
    Send(lengthParser.Get(), height, &Plugin::IImportTarget::SetTargetHeight);
}

void CParserBase::OnInfoText(std::u16string&) {}

void CParserBase::OnOrientationBegun() {}

void CParserBase::OnMarkedPointId(std::u16string_view, std::u16string&, std::u16string&) {}

void CParserBase::OnInstrumentHeight(std::u16string& height) {
    Send(lengthParser.Get(), height, &Plugin::IImportTarget::SetInstrumentHeight);
}
