// The parser framework shared by every format: the per-line driver, the text operations and the base
// record operations. A format class replaces only the operations that differ.
#pragma once

#include "Parser.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CImportSettings;

namespace Plugin {
class IImportTarget;
class IValueParser;
class IValueParserFactory;
} // namespace Plugin

// Field kinds: the position of a field's token in the fixed token list.
enum EFieldKind : unsigned {
    kKindNone = 0,
    kKindPI = 1,
    kKindTI = 2,
    kKindTG = 3,
    kKindKR = 4,
    kKindTR = 5,
    kKindADR = 6,
    kKindX = 7,
    kKindN = 8,
    kKindN_ = 9,
    kKindY = 10,
    kKindE = 11,
    kKindE_ = 12,
    kKindZ = 13,
    kKindSD = 14,
    kKindHD = 15,
    kKindHz = 16,
    kKindV1 = 17,
    kKindV2 = 18,
    kKindV3 = 19,
    kKindTh = 20,
    kKindIh = 21,
    kKindH = 22,
    kKindT_ = 23,
    kKindP = 24,
    kFieldKindCount = 25,
    kFirstValueKind = kKindX,
};

// The token of each field kind, in list order.
extern const char16_t* const kFieldTokens[kFieldKindCount];

// The field kind of a token: whole, case-sensitive comparison; 0 for any token not in the list.
unsigned FieldKindOf(std::u16string_view token);

// White space outside ASCII as the wide-character classification counts it.
bool IsWideSpaceBeyondAscii(char16_t c);
// White space as the wide-character classification counts it.
inline bool IsWideSpace(char16_t c) {
    if (c <= u' ') // tab, line feed, vertical tab, form feed, carriage return and space, as bits
        return ((std::uint64_t{1} << 9 | std::uint64_t{1} << 10 | std::uint64_t{1} << 11 |
                 std::uint64_t{1} << 12 | std::uint64_t{1} << 13 | std::uint64_t{1} << 32) >>
                c) &
               1u;
    if (c < 0x80)
        return false;
    return IsWideSpaceBeyondAscii(c);
}
// Makes out a copy of data[0, n), which must not lie in out: the plain copy that the general
// assignment, which allows for overlap, is not.
inline void AssignText(std::u16string& out, const char16_t* data, std::size_t n) {
    out.clear();
    out.append(data, n);
}
// Removes white space at both ends of text, in place.
void TrimWide(std::u16string& text);
// Rewrites a recorded DMS angle (degrees, '.', two digits of minutes, seconds run on) into dotted DMS
// text (degrees.minutes.seconds); with splitSecondDecimals, seconds longer than two digits get a '.'
// after their second digit. With wholeDegreesWithoutPoint a text without '.' is whole degrees (as if
// recorded with ".0000"); otherwise all of it is minutes and seconds.
void RewriteDms(std::u16string& text, bool splitSecondDecimals, bool wholeDegreesWithoutPoint = false);
// The index of the first c in text at from or later, or npos.
std::size_t FindChar(const std::u16string& text, char16_t c, std::size_t from);
// The index of the first occurrence of needle in text (case-sensitive), or npos.
std::size_t FindText(const std::u16string& text, std::u16string_view needle);
// Whether text contains needle (case-sensitive substring).
inline bool Contains(const std::u16string& text, std::u16string_view needle) {
    return FindText(text, needle) != std::u16string::npos;
}

// The TI text that switches to measuring without a reflector.
inline constexpr std::u16string_view kNoReflectorText = u"NO REFLECTOR             DR";

// How a format's TakeUntil cuts a field: trimmed at both ends, or exactly as recorded.
enum class EFieldCut { Trimmed, AsRecorded };

class CParserBase : public IParser {
public:
    // cut is the rule of the format's TakeUntil: the driver cuts fields in place by the same rule.
    CParserBase(Plugin::IImportTarget* target, const CImportSettings* settings, const char16_t* tag,
                EFieldCut cut = EFieldCut::Trimmed);
    ~CParserBase() override;
    CParserBase(const CParserBase&) = delete;
    CParserBase& operator=(const CParserBase&) = delete;

    // The per-line driver; no format replaces it.
    void ParseLine(std::u16string_view line) final;

protected:
    // Writes into normalized the line that ParseLine cuts into fields; the base copies line as it is.
    virtual void NormalizeLine(std::u16string_view line, std::u16string& normalized);
    // Removes the text before the first separator (and the separator) from text and returns it,
    // trimmed; all of text when it holds no separator. The result lives in takeResult.
    virtual const std::u16string& TakeUntil(std::u16string& text, char16_t separator);
    // TakeUntil by the given rule.
    const std::u16string& TakeUntilBy(std::u16string& text, char16_t separator, EFieldCut cut);
    // Removes the first count characters from text and returns them, trimmed (takeResult).
    virtual const std::u16string& TakeLeft(std::u16string& text, int count);
    // For value kinds: value becomes the number text, unit the word after it.
    virtual void SplitValueAndUnit(unsigned kind, std::u16string& value, std::u16string& unit);
    // Acts on the unit word of a value; false for an empty word.
    virtual bool ApplyUnit(std::u16string& value, std::u16string& unit);
    // A PI or KR field that ParseLine let through: begins a record.
    virtual void OnPointId(std::u16string& value, std::u16string& code, std::u16string& name);
    // Fills code and name from a point identification, consuming what it uses.
    virtual void SplitPointId(std::u16string& value, std::u16string& code, std::u16string& name);
    // kind 0: horizontal angle; 1: vertical angle.
    virtual void OnAngle(std::u16string& value, int kind);
    // Both read the member value.
    virtual void OnTargetHeight();
    virtual void OnInfoText(std::u16string& value);
    virtual void OnInstrumentHeight();
    // A "Set Hz" text has begun an orientation (the count has just become 1); the base does nothing.
    virtual void OnOrientationBegun();

    // The not yet consumed text of the line.
    std::u16string& RestOfLine();
    // Drops the rest of the line: the fields after the current one are not looked at.
    void DiscardRestOfLine();
    // Whether the rest of the line contains needle (case-sensitive substring). On a long rest it
    // answers each needle's later questions in the same line without a search, so that a long line
    // of many point fields, each of which looks ahead, is read in linear time.
    bool RestContains(std::u16string_view needle);
    // has[k]: RestContains of the one character chars[k], for all of them at once.
    template <std::size_t N> void RestContainsEach(const char16_t (&chars)[N], bool (&has)[N]);
    bool RestEmpty() const { return restOffset >= restOfLine.size(); }
    // Whether the rest is short enough for RestContains to search it directly: a caller may then
    // look for its texts in one pass of its own and keep the same cost bound.
    bool ShortRest() const {
        return restOffset >= restOfLine.size() || restOfLine.size() - restOffset <= kDirectSearchLength;
    }
    // The rest of the line to read, without invalidating what RestContains knows of it.
    std::u16string_view RestView() const { return std::u16string_view(restOfLine).substr(restOffset); }
    // The last character of the rest of the line; the rest must not be empty.
    char16_t RestBack() const { return restOfLine.back(); }
    // Removes the last character of the rest of the line, which must not be empty.
    void DropRestBack();

    // Hands text to a value parser (a null parser refuses everything); v is preset to 0.0.
    static bool ParseValue(Plugin::IValueParser* parser, const std::u16string& text, double& v);
    // Puts fresh in slot, then releases what slot held.
    static void ReplaceParser(Plugin::IValueParser*& slot, Plugin::IValueParser* fresh);
    // Reports a string resource, with insert in place of its %s when given.
    void Report(unsigned resourceId, const std::u16string* insert = nullptr);

    std::u16string lastPointName;
    const CImportSettings* settings;
    Plugin::IValueParser* angleParser = nullptr;
    Plugin::IValueParser* lengthParser = nullptr;
    Plugin::IValueParser* temperatureParser = nullptr;
    Plugin::IValueParser* pressureParser = nullptr;
    Plugin::IImportTarget* target;
    Plugin::IValueParserFactory* factory = nullptr;

private:
    // Up to this length a question about the rest of the line is answered by searching it: all the
    // questions of one point field then cost a few passes over a short text, and a line of many point
    // fields still costs linear time, as each of them searches at most this much.
    static constexpr std::size_t kDirectSearchLength = 256;

    // The consumed part of restOfLine is dropped lazily, so cutting many fields off a long line stays
    // linear; RestOfLine() gives the exact remainder whenever an operation needs it.
    std::u16string restOfLine;
    std::size_t restOffset = 0;
    // What RestContains knows of a long restOfLine, valid until it changes other than by consuming
    // fields or losing its last characters: where each needle asked for last occurs (npos: nowhere).
    void ForgetRestIndex();
    struct LastOccurrence {
        std::u16string_view needle; // a literal of the caller's
        std::size_t position;
    };
    std::vector<LastOccurrence> lastOccurrences;

protected:
    const std::u16string tag;
    const EFieldCut fieldCut;
    std::u16string takeResult;
    std::u16string value;
    std::int32_t setHzCount = 0;
    std::int32_t hiddenPointCount = 0;
    bool noReflector = false;

private:
    // Takes the next field of the line: value becomes the text after its token, kind the field kind
    // of the token. False, with nothing to do for the field, when it has no token: it is empty, has
    // no space, or starts with one.
    bool NextField(unsigned& kind);
    // The bounds in restOfLine of the next '|' field, cut by the rule of TakeUntil; the rest of the
    // line then starts after it. EndField drops the rest once it is used up.
    void CutNextField(std::size_t& first, std::size_t& last);
    void EndField();
    void HandlePointId(bool sMarked, std::u16string& code, std::u16string& name);
    void HandleInfoText();
    void Send(Plugin::IValueParser* parser, void (Plugin::IImportTarget::*operation)(double));
    bool IsRecTag() const;

    bool recTag = false;   // the tag is the REC500 one
    bool spaceTag = false; // the tag is an R4 or R5 one: a field without a space is reported
    std::u16string lineCode;
    std::u16string lineName;
    std::u16string lineUnit;
    std::u16string splitScratch;
    std::u16string messageScratch;
};
