// The per-line driver shared by every format and the base record operations. A format class
// replaces only the operations that differ; what sets its lines apart is data (FormatDescription.h).
#pragma once

#include "FieldTokens.h"
#include "FormatDescription.h"
#include "LineCursor.h"
#include "Parser.h"
#include "PointLayout.h"
#include "WideText.h"

#include "platform/HostRef.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Plugin {
class IImportTarget;
class IValueParser;
class IValueParserFactory;
} // namespace Plugin

// The TI text that switches to measuring without a reflector.
inline constexpr std::u16string_view kNoReflectorText = u"NO REFLECTOR             DR";

enum class EAngleKind { Horizontal, Vertical };

// Whether the value fields of a format carry a unit word after their number, or none and fixed units.
enum class EValueUnits { Recorded, Fixed };

class CParserBase : public IParser, protected CLineCursor {
public:
    CParserBase(Plugin::IImportTarget* target, const SPointLayout& layout, const SFormatDescription& format);
    ~CParserBase() override;
    CParserBase(const CParserBase&) = delete;
    CParserBase& operator=(const CParserBase&) = delete;

    // The per-line driver; no format replaces it.
    void ParseLine(std::u16string_view line) final;

protected:
    // The line that ParseLine cuts into fields: the base reads line where it stands; a format that
    // rewrites its lines returns the rewritten line, kept by the format until the next call.
    virtual std::u16string_view NormalizeLine(std::u16string_view line);
    // Acts on the unit word of a value; false for an empty word.
    virtual bool ApplyUnit(std::u16string& value, std::u16string_view unit);
    // A PI or KR field that ParseLine let through: begins a record. pointId is the field's text after
    // its token, where it stands in the line.
    virtual void OnPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name);
    // What OnPointId does with the name and the code it has split off: begins a point or an
    // observation, or drops the rest of the line, and sets the code. Each text must be followed by
    // a NUL where it stands, as the host reads it there.
    void BeginRecord(std::u16string_view name, std::u16string_view code);
    // Fills code and name from a point identification.
    virtual void SplitPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name);
    // The value texts of angle, height and information fields; each hook may change its text.
    virtual void OnAngle(std::u16string& value, EAngleKind kind);
    virtual void OnTargetHeight(std::u16string& value);
    virtual void OnInstrumentHeight(std::u16string& value);
    virtual void OnInfoText(std::u16string& value);
    // A "Set Hz" text has begun an orientation (the count has just become 1); the base does nothing.
    virtual void OnOrientationBegun();
    // A PI or KR field that ParseLine let through on a line marked 'S' at index 31 (with a Z in it):
    // the base begins no record, so that the line's values follow the record begun before.
    virtual void OnMarkedPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name);

    // What a format that rewrites its lines learned there of the rest of the line from offset on (in
    // the line ParseLine reads): the point split asks it instead of searching when a point field ends
    // there. texts: the bits kKnownZ to kKnownHD of what the rest holds. Forgotten with the next line.
    enum : unsigned { kKnownZ = 1u, kKnownX = 2u, kKnownN = 4u, kKnownY = 8u, kKnownE = 16u, kKnownHD = 32u };
    void KnowRestFrom(std::size_t offset, unsigned texts) { knownRest = {offset, texts}; }
    // Where the fields of the line NormalizeLine returns end, when the format has found them there:
    // ParseLine then cuts the line at these count places instead of at its '|' characters (see
    // CLineCursor::UseListedLine). Forgotten with the next line.
    void ListFieldEnds(const SFieldEnd* ends, std::size_t count) { listed = {ends, count}; }
    struct SListedEnds {
        const SFieldEnd* ends = nullptr; // null: the line's fields end at its '|' characters
        std::size_t count = 0;
    };
    // What ListFieldEnds gave for the line being read.
    const SListedEnds& ListedFieldEnds() const { return listed; }

    // Hands text to a value parser (a null parser refuses everything); v is preset to 0.0.
    static bool ParseValue(Plugin::IValueParser* parser, const std::u16string& text, double& v);
    // Reports a string resource, with insert in place of its %s when given.
    void Report(unsigned resourceId, const std::u16string* insert = nullptr);
    // A unit word after a number that no entry of the unit words matched: reported once per file and
    // word (the value is read in the unit in force). A text with white space in it is no word.
    void ReportUnknownUnit(const std::u16string& number, std::u16string_view unit);

    std::u16string lastPointName;
    const SPointLayout layout;
    // Declared in the reverse of the order they are released in.
    platform::CHostRef<Plugin::IValueParser> angleParser;
    platform::CHostRef<Plugin::IValueParser> lengthParser;
    platform::CHostRef<Plugin::IValueParser> temperatureParser;
    platform::CHostRef<Plugin::IValueParser> pressureParser;
    platform::CHostRef<Plugin::IValueParserFactory> factory;
    Plugin::IImportTarget* target;

    const SFormatDescription& format;
    std::u16string value;
    // Recorded: the driver splits each value field into number and unit word where it stands in the
    // line (SplitValueText) and calls ApplyUnit, which must be the base one, only for a unit word.
    // Fixed: a format whose values carry no unit word and whose units are dotted-DMS angles and
    // metres says so here; its value fields are copied whole with an empty unit, and every field
    // with a token gets fresh parsers of those units (RenewFixedUnitParsers) instead of an ApplyUnit
    // call.
    EValueUnits valueUnits = EValueUnits::Recorded;
    std::int32_t setHzCount = 0;
    std::int32_t hiddenPointCount = 0;
    bool noReflector = false;

private:
    // Takes the next field of the line: value becomes the text after its token (for a point
    // identification pointIdText, where it stands), kind the field kind of the token. False, with
    // nothing to do for the field, when it has no token: it is empty, has no space, or starts with one.
    // Otherwise value and unit are what SplitValueText gives, unit where it stands in the line.
    template <EFieldCut kCut, EValueUnits kUnits, EFieldEnds kEnds>
    bool NextField(unsigned& kind, std::u16string_view& unit);
    // The fields after the first, to the end of the line, cut by kCut and with units as kUnits (the
    // format's rules), ending as kEnds.
    template <EFieldCut kCut, EValueUnits kUnits, EFieldEnds kEnds>
    void ReadFields(bool sMarked, std::u16string& code, std::u16string& name);
    // The line from its first field on, its fields ending as kEnds.
    template <EFieldEnds kEnds> void ReadLine(bool sMarked, std::u16string& code, std::u16string& name);
    void HandlePointId(bool sMarked, std::u16string& code, std::u16string& name);
    // Whether the line being read, whose first field [first, last) has just been cut, is the closing
    // END line.
    bool IsEndLine(std::size_t first, std::size_t last) const;
    // A fresh dotted-DMS angle parser, then a fresh metre length parser, each replacing the one held.
    void RenewFixedUnitParsers();
    void BeginRecordInline(std::u16string_view name, std::u16string_view code);
    void HandleInfoText();
    void Send(Plugin::IValueParser* parser, const std::u16string& text,
              void (Plugin::IImportTarget::*operation)(double));

    struct SKnownRest {
        std::size_t offset = 0; // 0: nothing known (a rest never starts at the start of a line)
        unsigned texts = 0;
    };
    SKnownRest knownRest;
    SListedEnds listed;
    std::u16string_view pointIdText; // of the point field being read, where it stands in the line
    std::u16string lineCode;
    std::u16string lineName;
    std::u16string splitScratch;
    std::u16string messageScratch;
    std::unordered_set<std::u16string> reportedUnits;
};
