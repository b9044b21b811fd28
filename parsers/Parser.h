// What the file import driver sees of a parser: one object per file, fed line by line.
#pragma once

#include "DeviceType.h"
#include "PointLayout.h"

#include <memory>
#include <string_view>

namespace Plugin {
class IImportTarget;
}

class IParser {
public:
    virtual ~IParser() = default;
    // Handles one line of the file, without its line end.
    virtual void ParseLine(std::u16string_view line) = 0;
};

// The parser for an instrument type, or none for a number outside the list. The target must outlive
// the parser; the layout is copied.
std::unique_ptr<IParser> CreateParser(EDeviceType deviceType, Plugin::IImportTarget* target,
                                      const SPointLayout& layout);
