#include "ParserM5.h"
#include "FormatFacts.h"
#include "PointRestScan.h"

#include "platform/HResult.h"
#include <elta-import/ImportTarget.h>

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

// The texts looked for come with their lengths, which a search of the rest would otherwise count.
using namespace std::string_view_literals;

CParserM5::SPositionCut::SPositionCut(std::int32_t start, std::int32_t count)
    : first(static_cast<std::int64_t>(start) - 1),
      overflows(first + static_cast<std::int64_t>(count) > INT_MAX),
      at(first < 0 ? 0 : static_cast<std::size_t>(first)),
      length(count <= 0 ? 0 : static_cast<std::size_t>(count)) {}

// The bounds in text of the piece at 1-based position start, length characters long, trimmed. A start
// more than one past the end gives nothing; a start below 1 counts as 1 and a negative length as 0; the
// cut ends at the end of the text. A cut whose end lies beyond the int range fails as an arithmetic
// overflow.
ELTA_ALWAYS_INLINE inline void CParserM5::PieceBounds(std::u16string_view text, const SPositionCut& cut,
                                                      std::size_t& begin, std::size_t& end) {
    const std::size_t size = text.size();
    begin = 0;
    end = 0;
    if (cut.first - 1 > static_cast<std::int64_t>(size))
        return;
    if (cut.overflows)
        platform::ThrowHResult(platform::kE_ARITHMETIC_OVERFLOW);
    if (cut.at >= size || cut.length == 0)
        return;
    const char16_t* const data = text.data();
    std::size_t b = cut.at;
    std::size_t e = cut.at + std::min(cut.length, size - cut.at);
    // Names and codes are short and padded with spaces, which go first at a step each.
    while (e > b && data[e - 1] == u' ')
        --e;
    while (e > b && IsWideSpace(data[e - 1]))
        --e;
    while (b < e && IsWideSpace(data[b]))
        ++b;
    begin = b;
    end = e;
}

CParserM5::SPointPieces CParserM5::CutPieces(std::u16string_view pointId) {
    std::size_t nameBegin = 0;
    std::size_t nameEnd = 0;
    std::size_t codeBegin = 0;
    std::size_t codeEnd = 0;
    PieceBounds(pointId, nameCut, nameBegin, nameEnd);
    PieceBounds(pointId, codeCut, codeBegin, codeEnd);
    const std::size_t nameLength = nameEnd - nameBegin;
    const std::size_t codeLength = codeEnd - codeBegin;
    // Room for both with their NULs; the buffer only grows, so that it is sized once for a file.
    const std::size_t room = nameLength + codeLength + 2;
    if (pointPieces.size() < room)
        pointPieces.resize(room);
    char16_t* const name = pointPieces.data();
    char16_t* const code = name + nameLength + 1;
    const char16_t* const data = pointId.data();
    CopyChars(name, data + nameBegin, nameLength);
    name[nameLength] = u'\0';
    CopyChars(code, data + codeBegin, codeLength);
    code[codeLength] = u'\0';
    return {name, nameLength == 0, code, codeLength == 0};
}

CParserM5::CParserM5(Plugin::IImportTarget* importTarget, const SPointLayout& pointLayout)
    : CParserBase(importTarget, pointLayout, kFormatM5), nameCut(layout.pointStart, layout.pointLen),
      codeCut(layout.codeStart, layout.codeLen) {}

CParserM5::~CParserM5() = default;

bool CParserM5::StandardHeader() const { return layout.standardHeader; }

bool CParserM5::MeasurementsPass() const { return stationOpen != 0 || StandardHeader(); }

void CParserM5::OnPointId(std::u16string_view pointId, std::u16string&, std::u16string&) {
    // A short rest is looked at once for every text below (also after its end is cut back); a long
    // one asks RestContains, which keeps a line of many point fields linear.
    const bool shortRest = ShortRest();
    CPointRestScan scan = shortRest ? CPointRestScan(RestView()) : CPointRestScan();
    const auto has = [this, &scan, shortRest](EPointRestText text, std::u16string_view needle) {
        return shortRest ? scan.Has(text) : RestContains(needle);
    };

    // A line of coordinate differences: nothing of it is read.
    if (has(kRestDm, u"|dm"sv) && has(kRestND, u"|nD"sv)) {
        DiscardRestOfLine();
        return;
    }

    // The name and the code at their configured positions, trimmed, written where the host calls take
    // them from.
    const SPointPieces pieces = CutPieces(pointId);

    // The first point after "Set Hz" is the orientation: it carries the angles held since.
    if (setHzCount == 1 && MeasurementsPass()) {
        target->BeginObservation(pieces.name);
        if (!pieces.codeEmpty)
            target->SetPointCode(pieces.code);
        double h = 0.0;
        if (ParseValue(angleParser.Get(), pendingHzText, h))
            target->SetHorizontalAngle(h);
        pendingHzText.clear();
        if (!pendingVText.empty()) {
            double v = 0.0;
            if (ParseValue(angleParser.Get(), pendingVText, v))
                target->SetVerticalAngle(v);
            pendingVText.clear();
        } else {
            target->SetHasVerticalAngle(false);
        }
        ++setHzCount;
        return;
    }

    // One character after the last '|' is a marker; anything but the station marker is dropped.
    while (!RestEmpty() && IsWideSpace(RestBack()))
        DropRestBack();
    const char16_t marker = RestEmpty() ? u'\0' : RestBack();
    if (!RestEmpty() && marker != u'|' && marker != u'O') {
        DropRestBack();
        // The dropped character may have ended a text looked for (white space ends none).
        if (shortRest)
            scan = CPointRestScan(RestView());
    }

    if (marker == u'O' && !StandardHeader()) {
        if (pieces.nameEmpty)
            return;
        target->BeginPoint(pieces.name);
        stationOpen = 1;
        if (!pieces.codeEmpty)
            target->SetPointCode(pieces.code);
        DropRestBack();
        // A station set up after "STAT." and marked on its point line is the pending one: otherwise
        // the next coordinate line would begin a second station and take its heights.
        if (stationPending != 0)
            EndPendingStation();
        noReflector = false;
        return;
    }

    // "N_" holds an N and "E_" an E: they need no search of their own.
    const bool hasNorth = has(kRestX, u"X"sv) || has(kRestN, u"N"sv);
    const bool hasEast = has(kRestY, u"Y"sv) || has(kRestE, u"E"sv);
    if (hasNorth && hasEast) {
        if (stationPending == 0 && !StandardHeader()) {
            if (stationOpen != 0) {
                target->BeginCoordinatePoint(pieces.name);
                if (!pieces.codeEmpty)
                    target->SetPointCode(pieces.code);
            }
            return;
        }
        BeginPendingStation(pieces);
        return;
    }

    // Few rests hold an underscore, so "_N" and "_E" are searched for only when the letters with them
    // are there.
    const bool excluded = (has(kRestX, u"X"sv) && has(kRestN, u"N"sv) && RestContains(u"_N"sv)) ||
                          (has(kRestY, u"Y"sv) && has(kRestE, u"E"sv) && RestContains(u"_E"sv)) ||
                          has(kRestIh, u"|ih"sv) || has(kRestOm, u"|Om"sv) || has(kRestS, u"|s"sv);
    if (excluded || markedLine || !MeasurementsPass())
        return;
    target->BeginObservation(pieces.name);
    if (!pieces.codeEmpty)
        target->SetPointCode(pieces.code);
}

void CParserM5::OnMarkedPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name) {
    // The instruments write the station's code 'S' where the mark is looked for (position 11 of the
    // point text, where their code column starts), on the station's coordinate line, whose
    // coordinates belong to the station and not to the backsight before it. Marked lines without
    // north and east values still begin nothing.
    static constexpr char16_t kLetters[4] = {u'X', u'N', u'Y', u'E'};
    bool has[4];
    RestContainsEach(kLetters, has);
    if (!(has[0] || has[1]) || !(has[2] || has[3]))
        return;
    markedLine = true;
    OnPointId(pointId, code, name);
    markedLine = false;
}

void CParserM5::BeginPendingStation(const SPointPieces& pieces) {
    target->BeginPoint(pieces.name);
    if (!pieces.codeEmpty)
        target->SetPointCode(pieces.code);
    stationOpen = 1;
    EndPendingStation();
    noReflector = false;
}

void CParserM5::EndPendingStation() {
    stationPending = 0;
    SendHeld(pendingTargetHeight, &CParserM5::OnTargetHeight);
    SendHeld(pendingInstrumentHeight, &CParserM5::OnInstrumentHeight);
}

void CParserM5::SendHeld(std::u16string& held, void (CParserM5::*handler)(std::u16string&)) {
    if (held.empty())
        return;
    (this->*handler)(held);
    held.clear();
}

void CParserM5::OnAngle(std::u16string& angle, EAngleKind kind) {
    if (setHzCount == 1) {
        (kind == EAngleKind::Horizontal ? pendingHzText : pendingVText) = angle;
        return;
    }
    if (setHzCount == 2 || !MeasurementsPass())
        return;
    CParserBase::OnAngle(angle, kind);
}

void CParserM5::OnTargetHeight(std::u16string& height) {
    if (MeasurementsPass()) {
        if (noReflector)
            height = u"0.0";
        double v = 0.0;
        if (ParseValue(lengthParser.Get(), height, v))
            target->SetTargetHeight(v);
    } else if (stationPending != 0) {
        // The no-reflector text stands in for a height only where none is held: a recorded height
        // is kept for the station, which sends zero instead while the flag is still set.
        if (pendingTargetHeight.empty() || !Contains(height, kNoReflectorText))
            pendingTargetHeight = height;
    }
}

void CParserM5::OnOrientationBegun() {
    pendingHzText.clear();
    pendingVText.clear();
}

void CParserM5::OnInstrumentHeight(std::u16string& height) {
    if (MeasurementsPass())
        CParserBase::OnInstrumentHeight(height);
    else if (stationPending != 0)
        pendingInstrumentHeight = height;
}

void CParserM5::OnInfoText(std::u16string& text) {
    if (!Contains(text, format_facts::kWideM5StationText.View()))
        return;
    stationPending = 1;
    pendingTargetHeight.clear();
    pendingInstrumentHeight.clear();
    stationOpen = 0;
}
