#include "FieldTokens.h"

const char16_t* const kFieldTokens[kFieldKindCount] = {
    u"None", u"PI", u"TI", u"TG", u"KR", u"TR", u"ADR", u"X",  u"N",  u"N_", u"Y",  u"E", u"E_",
    u"Z",    u"SD", u"HD", u"Hz", u"V1", u"V2", u"V3",  u"th", u"ih", u"h",  u"T_", u"P",
};

namespace field_tokens {

CTokenTable::CTokenTable() {
    for (unsigned kind = 1; kind < kFieldKindCount; ++kind) {
        const std::u16string_view text = kFieldTokens[kind];
        if (text.size() == 1)
            one[text[0]] = static_cast<std::uint8_t>(kind);
        else if (text.size() == 2)
            two[text[0]][text[1]] = static_cast<std::uint8_t>(kind);
    }
}

const CTokenTable kTokenTable;

} // namespace field_tokens
