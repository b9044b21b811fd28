#include "Parser.h"

#include "ParserM5.h"
#include "ParserR4.h"
#include "ParserR5.h"
#include "ParserREC500.h"

std::unique_ptr<IParser> CreateParser(int deviceType, Plugin::IImportTarget* target,
                                      const CImportSettings* settings) {
    switch (deviceType) {
    case 0:
        return std::make_unique<CParserR4>(target, settings);
    case 1:
        return std::make_unique<CParserR5>(target, settings);
    case 2:
        return std::make_unique<CParserREC500>(target, settings);
    case 3:
        return std::make_unique<CParserM5>(target, settings);
    default:
        return nullptr;
    }
}
