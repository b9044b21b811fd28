#include "Parser.h"

#include "ParserR4.h"
#include "ParserR5.h"

std::unique_ptr<IParser> CreateParser(int deviceType, Plugin::IImportTarget* target,
                                      const CImportSettings* settings) {
    switch (deviceType) {
    case 0:
        return std::make_unique<CParserR4>(target, settings);
    case 1:
        return std::make_unique<CParserR5>(target, settings);
    default:
        return nullptr;
    }
}
