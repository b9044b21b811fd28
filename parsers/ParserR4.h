// Elta R4 recordings: the shared driver and the base record operations, tag "For R4".
#pragma once

#include "ParserBase.h"

class CParserR4 : public CParserBase {
public:
    CParserR4(Plugin::IImportTarget* importTarget, const SPointLayout& pointLayout)
        : CParserBase(importTarget, pointLayout, kFormatR4) {}
};
