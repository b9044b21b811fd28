#include "FieldTokens.h"
#include "FormatFacts.h"

#include <iterator>

// constexpr, and declared extern in the header: checked against the format facts as it is compiled.
constexpr const char16_t* kFieldTokens[kFieldKindCount] = {
    u"None", u"PI", u"TI", u"TG", u"KR", u"TR", u"ADR", u"X",  u"N",  u"N_", u"Y",  u"E", u"E_",
    u"Z",    u"SD", u"HD", u"Hz", u"V1", u"V2", u"V3",  u"th", u"ih", u"h",  u"T_", u"P",
};

namespace {

constexpr bool SameText(const char16_t* wide, std::string_view ascii) {
    std::size_t i = 0;
    for (; wide[i] != 0; ++i)
        if (i == ascii.size() || wide[i] != static_cast<unsigned char>(ascii[i]))
            return false;
    return i == ascii.size();
}

constexpr bool ValueTokensAreTheFacts() {
    if (std::size(format_facts::kValueTokens) != kFieldKindCount - kFirstValueKind)
        return false;
    for (unsigned kind = kFirstValueKind; kind < kFieldKindCount; ++kind)
        if (!SameText(kFieldTokens[kind], format_facts::kValueTokens[kind - kFirstValueKind]))
            return false;
    return true;
}

static_assert(ValueTokensAreTheFacts(), "the value kinds' tokens are format_facts::kValueTokens, in order");

} // namespace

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
