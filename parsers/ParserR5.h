// Elta R5 recordings: read as R4, tag "For R5".
#pragma once

#include "ParserBase.h"

class CParserR5 : public CParserBase {
public:
    CParserR5(Plugin::IImportTarget* importTarget, const CImportSettings* importSettings)
        : CParserBase(importTarget, importSettings, u"For R5") {}
};
