// The host's value parsers: number texts of the recordings read into metres, degrees, hPa and °C.
#pragma once

#include "cli/convert/HostText.h"
#include "hostkit/ParserFactory.h"

#include <array>
#include <optional>
#include <string_view>

namespace cli {

using hostkit::EQuantity;

// A number text: blanks, an optional sign, digits, optionally '.' and digits, blanks. Read without
// regard to the locale; anything else gives nothing.
std::optional<double> ParseNumber(std::u16string_view text);

// Dotted DMS text: [sign]degrees.minutes.seconds[.fraction of seconds], each part digits, minutes
// and seconds below 60, surrounding blanks allowed. Gives decimal degrees.
std::optional<double> ParseDottedDms(std::u16string_view text);

// The text read with the unit code of the quantity, in the internal unit (m, degrees, hPa, °C).
// Unknown codes read nothing.
std::optional<double> ParseQuantity(EQuantity quantity, int unitCode, std::u16string_view text);

// The factory handed to the module through IImportTarget::GetValueParserFactory.
class CValueParserFactory final : public CHostRefCounted<hostkit::CValueParserFactoryBase> {
public:
    CValueParserFactory();
    ~CValueParserFactory() override;

private:
    Plugin::IValueParser* Make(EQuantity quantity, int unitCode) override;

    static constexpr int kCachedUnits = 8;
    std::array<std::array<CRef<Plugin::IValueParser>, kCachedUnits>, 4> cache_; // by quantity, unit code
};

} // namespace cli
