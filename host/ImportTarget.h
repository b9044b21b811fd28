// The host's import target and its value parsers.
#pragma once

#include "RefCounted.h"

#include <cstdint>

namespace Plugin {

class IValueParser : public IRefCounted {
public:
    // /*in*/ text: NUL-terminated; /*out*/ value: preset to 0.0 by the caller. True when the text
    // was read and *value holds it in the host's internal unit.
    virtual bool Parse(const WChar* text, double* value) = 0;
};

// Each Get...Parser takes a unit code and returns a new reference that the caller releases.
class IValueParserFactory : public IRefCounted {
public:
    virtual IValueParser* GetAngleParser(int unitCode) = 0;
    virtual IValueParser* GetLengthParser(int unitCode) = 0;
    virtual IValueParser* GetPressureParser(int unitCode) = 0;
    virtual IValueParser* GetTemperatureParser(int unitCode) = 0;
};

// Receives the records of an import; not reference counted, valid for the whole import call.
// Text arguments are valid during the call only. Values belong to the record begun last. The module
// calls the target, its factory and their value parsers only on the thread of that ImportFiles call.
class IImportTarget {
public:
    // New reference; the caller releases it.
    virtual IValueParserFactory* GetValueParserFactory() = 0;
    virtual void SetCurrentFile(const WChar* fileName) = 0;
    // 0-based index of the line about to be parsed.
    virtual void SetCurrentLine(std::uint32_t lineIndex) = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void ReportMessage(const WChar* message) = 0;
    virtual void ReportProgress(float percent) = 0;
    virtual void Reserved7() = 0;
    virtual void BeginCoordinatePoint(const WChar* name) = 0;
    virtual void SetX(double value) = 0;
    virtual void SetY(double value) = 0;
    virtual void SetZ(double value) = 0;
    virtual void Reserved12() = 0;
    virtual void Reserved13() = 0;
    virtual void Reserved14() = 0;
    virtual void Reserved15() = 0;
    virtual void SetPointCode(const WChar* code) = 0;
    // Begins a station record.
    virtual void BeginPoint(const WChar* name) = 0;
    virtual void Reserved18() = 0;
    virtual void Reserved19() = 0;
    virtual void Reserved20() = 0;
    virtual void SetInstrumentHeight(double value) = 0;
    virtual void Reserved22() = 0;
    virtual void Reserved23() = 0;
    virtual void BeginObservation(const WChar* name) = 0;
    virtual void SetPressure(double value) = 0;
    virtual void SetTemperature(double value) = 0;
    virtual void Reserved27() = 0;
    virtual void SetVerticalAngle(double value) = 0;
    virtual void SetHorizontalAngle(double value) = 0;
    virtual void SetTargetHeight(double value) = 0;
    virtual void SetSlopeDistance(double value) = 0;
    virtual void Reserved32() = 0;
    // Always false: the record begun last has no vertical angle.
    virtual void SetHasVerticalAngle(bool has) = 0;
    virtual void Reserved34() = 0;
    virtual void SetHorizontalDistance(double value) = 0;
    virtual void SetHeightDifference(double value) = 0;
};

} // namespace Plugin
