/*
 * Maps a device type to a new format parser, which the caller owns and drives through IParser.
 */
#include "Parser.h"

#include "ParserM5.h"
#include "ParserR4.h"
#include "ParserR5.h"
#include "ParserREC500.h"

std::unique_ptr<IParser> CreateParser(EDeviceType deviceType, Plugin::IImportTarget* target,
                                      const SPointLayout& layout) {
    switch (deviceType) {
    case EDeviceType::R4:
        return std::make_unique<CParserR4>(target, layout);
    case EDeviceType::R5:
        return std::make_unique<CParserR5>(target, layout);
    case EDeviceType::REC500:
        return std::make_unique<CParserREC500>(target, layout);
    case EDeviceType::M5:
        return std::make_unique<CParserM5>(target, layout);
    }
    // Reached when deviceType matches none of the cases, so the caller must check for null before
    // use.
    return nullptr;
}
