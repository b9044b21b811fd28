// Elta REC500 recordings: fixed-column lines whose point name and code stand at configured positions.
// Each line is rewritten into the '|' field form of the shared driver, its fields listed where the
// separator pass has found them; values are read with fixed units and angles in the instrument's own
// notation.
#pragma once

#include "ParserBase.h"

#include <cstdint>
#include <string>
#include <string_view>

class CParserREC500 : public CParserBase {
public:
    CParserREC500(Plugin::IImportTarget* importTarget, const SPointLayout& pointLayout);
    ~CParserREC500() override;

protected:
    // Cuts name and code from the line and puts the lead field "|KR code name|" (TR for the code
    // INPUT) in front; a data block begins at each place where the separator pass puts a '|'. A
    // line without '|' of its own is returned without those either, its field ends listed
    // (ListFieldEnds); any other line is written with a '|' at each of those places. An empty text
    // when the line holds no field.
    std::u16string_view NormalizeLine(std::u16string_view line) override;
    // Hands out the name and code cut from the line, once.
    void SplitPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name) override;
    // As the base does, with the name and code read where the line holds them, ended there by a
    // NUL, instead of copies.
    void OnPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name) override;
    // Rewrites the recorded angle (123.4512) into dotted DMS (123.45.12), then parses and sends it.
    void OnAngle(std::u16string& value, EAngleKind kind) override;

    // The code and the name cut from the most recent line, where the lead field in prepared holds
    // them; empty once handed out.
    std::u16string_view pointCode;
    std::u16string_view pointName;

private:
    // Where the name or the code is cut: from start (0-based, in the line after its prefix) count
    // characters at most. A range whose last character would lie beyond the 32-bit range is refused
    // at the first line that is cut.
    struct SCutRange {
        std::size_t start;
        std::size_t count;
        bool overflows;
    };
    static SCutRange MakeCutRange(std::int32_t position, std::int32_t count);

    // The separator pass over the line after its prefix: where a '|' goes in front of a type
    // identifier (separatorAt, separatorCount), in increasing order of place; barFound: whether the
    // line holds a '|' of its own.
    void FindSeparators(std::u16string_view rest);

    // The line with its lead field is written here first; it keeps its size from line to line.
    std::u16string prepared;
    // The ends of the fields of a line without '|' of its own: the empty text before the lead
    // field (written once), the lead field, the text before the first separator and one field a
    // separator.
    SFieldEnd fieldEnds[kFieldKindCount + 3];
    bool barFound = false;
    const SCutRange nameRange;
    const SCutRange codeRange;
    const bool rangeOverflows; // either range does
    std::size_t separatorAt[kFieldKindCount] = {};
    unsigned separatorKind[kFieldKindCount] = {}; // the identifier each separator stands before
    std::size_t separatorCount = 0;
    std::uint32_t foundKinds = 0; // the identifiers the line holds, one bit a kind
};
