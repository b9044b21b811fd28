// The value-parser factory of a host, its four operations as one.
#pragma once

#include <elta-import/ImportTarget.h>

namespace hostkit {

// In the order of the factory's operations.
enum class EQuantity { Angle, Length, Pressure, Temperature };

class CValueParserFactoryBase : public Plugin::IValueParserFactory {
public:
    Plugin::IValueParser* GetAngleParser(int unitCode) final { return Make(EQuantity::Angle, unitCode); }
    Plugin::IValueParser* GetLengthParser(int unitCode) final { return Make(EQuantity::Length, unitCode); }
    Plugin::IValueParser* GetPressureParser(int unitCode) final {
        return Make(EQuantity::Pressure, unitCode);
    }
    Plugin::IValueParser* GetTemperatureParser(int unitCode) final {
        return Make(EQuantity::Temperature, unitCode);
    }

protected:
    ~CValueParserFactoryBase() = default;
    // A parser of the quantity's texts in the unit of the code, with a new reference for the caller;
    // nullptr when the host has none.
    virtual Plugin::IValueParser* Make(EQuantity quantity, int unitCode) = 0;
};

} // namespace hostkit
