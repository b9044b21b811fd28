// The host's import target and its value parsers.
#pragma once

#include "RefCounted.h"

#include <cstdint>

namespace Plugin {

class IValueParser : public IRefCounted {
public:
    // /*in*/ text: NUL-terminated, owned by the caller; /*out*/ value: preset to 0.0 by the caller.
    // True when the text was read and *value holds it in the host's internal unit; false: the module
    // sends no value for the text. On the thread of the import that got the parser.
    virtual bool Parse(const WChar* text, double* value) = 0;
};

// Each Get...Parser takes a unit code and returns a new reference that the caller releases, or
// nullptr: then no text of that quantity and unit is read. On the thread of the import that got
// the factory.
class IValueParserFactory : public IRefCounted {
public:
    // Unit code 1 dotted DMS (d.m.s.f), 3 degrees, 4 grads, 5 mils. Threads as above.
    virtual IValueParser* GetAngleParser(int unitCode) = 0;
    // Unit code 0 metres, 1 feet. Threads as above.
    virtual IValueParser* GetLengthParser(int unitCode) = 0;
    // Unit code 0 inches of mercury, 1 hPa, 2 torr. Threads as above.
    virtual IValueParser* GetPressureParser(int unitCode) = 0;
    // Unit code 0 °C, 1 °F. Threads as above.
    virtual IValueParser* GetTemperatureParser(int unitCode) = 0;
};

// Receives the records of an import; not reference counted, valid for the whole import call.
// Text arguments are valid during the call only. Values belong to the record begun last. The module
// calls the target, its factory and their value parsers only on the thread of that ImportFiles call.
class IImportTarget {
public:
    // New reference, or nullptr (then no value is read); the caller releases it. Once per file
    // that a parser reads, before its first line. On the import's thread.
    virtual IValueParserFactory* GetValueParserFactory() = 0;
    // The file whose import begins, as the enumerator named it (a null name as empty, never null).
    // On the import's thread.
    virtual void SetCurrentFile(const WChar* fileName) = 0;
    // 0-based index of the line about to be parsed; messages and records that follow are of it. On
    // the import's thread.
    virtual void SetCurrentLine(std::uint32_t lineIndex) = 0;
    virtual void Reserved3() = 0; // never called by a plug-in
    virtual void Reserved4() = 0; // never called by a plug-in
    // A text for the user about the current file and line (never null). On the import's thread.
    virtual void ReportMessage(const WChar* message) = 0;
    // Percent of the current file's lines done, after each line; 100 once more when the file is
    // done (none for a file that cannot be opened). On the import's thread.
    virtual void ReportProgress(float percent) = 0;
    virtual void Reserved7() = 0; // never called by a plug-in
    // Begins a point record with coordinates under the name (never null). On the import's thread.
    virtual void BeginCoordinatePoint(const WChar* name) = 0;
    // The record's X (northing), as a length parser read it. On the import's thread.
    virtual void SetX(double value) = 0;
    // The record's Y (easting), as a length parser read it. On the import's thread.
    virtual void SetY(double value) = 0;
    // The record's Z (elevation), as a length parser read it. On the import's thread.
    virtual void SetZ(double value) = 0;
    virtual void Reserved12() = 0; // never called by a plug-in
    virtual void Reserved13() = 0; // never called by a plug-in
    virtual void Reserved14() = 0; // never called by a plug-in
    virtual void Reserved15() = 0; // never called by a plug-in
    // The record's code (never null). On the import's thread.
    virtual void SetPointCode(const WChar* code) = 0;
    // Begins a station record under the name (never null); R4, R5 and REC500 begin their points with
    // it too. On the import's thread.
    virtual void BeginPoint(const WChar* name) = 0;
    virtual void Reserved18() = 0; // never called by a plug-in
    virtual void Reserved19() = 0; // never called by a plug-in
    virtual void Reserved20() = 0; // never called by a plug-in
    // The instrument height, as a length parser read it. On the import's thread.
    virtual void SetInstrumentHeight(double value) = 0;
    virtual void Reserved22() = 0; // never called by a plug-in
    virtual void Reserved23() = 0; // never called by a plug-in
    // Begins an observation of the named target (never null). On the import's thread.
    virtual void BeginObservation(const WChar* name) = 0;
    // The air pressure, as a pressure parser read it. On the import's thread.
    virtual void SetPressure(double value) = 0;
    // The air temperature, as a temperature parser read it. On the import's thread.
    virtual void SetTemperature(double value) = 0;
    virtual void Reserved27() = 0; // never called by a plug-in
    // The vertical angle, as an angle parser read it. On the import's thread.
    virtual void SetVerticalAngle(double value) = 0;
    // The horizontal angle, as an angle parser read it. On the import's thread.
    virtual void SetHorizontalAngle(double value) = 0;
    // The target (reflector) height, as a length parser read it (the text "0.0" for no reflector).
    // On the import's thread.
    virtual void SetTargetHeight(double value) = 0;
    // The slope distance, as a length parser read it. On the import's thread.
    virtual void SetSlopeDistance(double value) = 0;
    virtual void Reserved32() = 0; // never called by a plug-in
    // Always false: the record begun last has no vertical angle. On the import's thread.
    virtual void SetHasVerticalAngle(bool has) = 0;
    virtual void Reserved34() = 0; // never called by a plug-in
    // The horizontal distance, as a length parser read it. On the import's thread.
    virtual void SetHorizontalDistance(double value) = 0;
    // The height difference, as a length parser read it. On the import's thread.
    virtual void SetHeightDifference(double value) = 0;
};

} // namespace Plugin
