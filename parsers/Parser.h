// What the file import driver sees of a parser: one object per file, fed line by line.
#pragma once

#include <memory>
#include <string_view>

class CImportSettings;

namespace Plugin {
class IImportTarget;
}

class IParser {
public:
    virtual ~IParser() = default;
    // Handles one line of the file, without its line end.
    virtual void ParseLine(std::u16string_view line) = 0;
};

// The parser for an instrument type (0 R4, 1 R5, 2 REC500, 3 M5), or none for any other type.
// The target and the settings must outlive the parser.
std::unique_ptr<IParser> CreateParser(int deviceType, Plugin::IImportTarget* target,
                                      const CImportSettings* settings);
