// Elta R5 recordings: read as R4, tag "For R5".
#pragma once

#include "ParserBase.h"

class CParserR5 : public CParserBase {
public:
    CParserR5(Plugin::IImportTarget* importTarget, const SPointLayout& pointLayout)
        : CParserBase(importTarget, pointLayout, kFormatR5) {}
};
