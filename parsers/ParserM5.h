// Elta M5 recordings, tag "For M5": fields are cut without trimming, the point name and code stand at
// the positions of the settings, and angles and heights pass only while a station is open (or always,
// with the standard-header option).
#pragma once

#include "ParserBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CParserM5 final : public CParserBase {
public:
    CParserM5(Plugin::IImportTarget* importTarget, const SPointLayout& pointLayout);
    ~CParserM5() override;

protected:
    void OnPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name) override;
    void OnAngle(std::u16string& angle, EAngleKind kind) override;
    void OnTargetHeight(std::u16string& height) override;
    void OnInfoText(std::u16string& text) override;
    void OnInstrumentHeight(std::u16string& height) override;
    // Angles held for an orientation that was given up belong to no later one.
    void OnOrientationBegun() override;
    // A line marked 'S' with coordinates is a station's line: it is read as any coordinate line.
    void OnMarkedPointId(std::u16string_view pointId, std::u16string& code, std::u16string& name) override;

private:
    // Where a name or a code is cut out of a point identification, worked out once from the settings.
    struct SPositionCut {
        SPositionCut(std::int32_t start, std::int32_t count);
        std::int64_t first; // 0-based, may lie below 0
        bool overflows;     // the cut would end beyond the int range
        std::size_t at;     // first, or 0 below it
        std::size_t length; // 0 for a length below 1
    };
    static void PieceBounds(std::u16string_view text, const SPositionCut& cut, std::size_t& begin,
                            std::size_t& end);
    // A point's name and code, each ended by a NUL in pointPieces, valid until the next cut.
    struct SPointPieces {
        const char16_t* name;
        bool nameEmpty;
        const char16_t* code;
        bool codeEmpty;
    };
    SPointPieces CutPieces(std::u16string_view pointId);

    // With the standard-header option every measurement passes; otherwise only inside a station.
    bool MeasurementsPass() const;
    bool StandardHeader() const;
    // Begins the station of the first coordinate line after "STAT." and sends the heights held for it.
    void BeginPendingStation(const SPointPieces& pieces);
    // The station after "STAT." has begun: it takes the heights held for it.
    void EndPendingStation();
    // Sends a held height text through handler, then forgets it.
    void SendHeld(std::u16string& held, void (CParserM5::*handler)(std::u16string&));

    std::u16string pendingHzText;
    std::u16string pendingVText;
    std::int32_t stationPending = 0;
    std::int32_t stationOpen = 0;
    std::u16string pendingTargetHeight;
    // The instrument height recorded between "STAT." and the station's coordinate line: it belongs to
    // the station that is being set up, so it is held and sent with it like the target height.
    std::u16string pendingInstrumentHeight;
    const SPositionCut nameCut;
    const SPositionCut codeCut;
    std::u16string pointPieces;
    // The point line being read is marked 'S': it begins a record only as a coordinate line.
    bool markedLine = false;
};
