// The field tokens of every format ("PI", "SD", "Hz", ...) and the look-up of a token's kind.
#pragma once

#include "platform/Simd.h"

#include <cstdint>
#include <string_view>

// Field kinds: the position of a field's token in the fixed token list.
enum EFieldKind : unsigned {
    kKindNone = 0,
    kKindPI = 1,
    kKindTI = 2,
    kKindTG = 3,
    kKindKR = 4,
    kKindTR = 5,
    kKindADR = 6,
    kKindX = 7,
    kKindN = 8,
    kKindN_ = 9,
    kKindY = 10,
    kKindE = 11,
    kKindE_ = 12,
    kKindZ = 13,
    kKindSD = 14,
    kKindHD = 15,
    kKindHz = 16,
    kKindV1 = 17,
    kKindV2 = 18,
    kKindV3 = 19,
    kKindTh = 20,
    kKindIh = 21,
    kKindH = 22,
    kKindT_ = 23,
    kKindP = 24,
    kFieldKindCount = 25,
    kFirstValueKind = kKindX,
};

// The token of each field kind, in list order.
extern const char16_t* const kFieldTokens[kFieldKindCount];

namespace field_tokens {

// The tokens of one and two ASCII characters by their characters: a lookup without branches on the
// letters, which vary from field to field.
struct CTokenTable {
    std::uint8_t one[128] = {};
    std::uint8_t two[128][128] = {};
    CTokenTable();
};

extern const CTokenTable kTokenTable;

// The field kind of a token: whole, case-sensitive comparison; 0 for any token not in the list.
// Kept inline in the field loop of the driver.
ELTA_ALWAYS_INLINE inline unsigned KindOfToken(std::u16string_view token) {
    // The same answers as comparing with every entry of the list ("None" is kind 0 as well).
    if (token.size() == 2)
        return (token[0] | token[1]) < 128 ? unsigned{kTokenTable.two[token[0]][token[1]]}
                                           : unsigned{kKindNone};
    if (token.size() == 1)
        return token[0] < 128 ? unsigned{kTokenTable.one[token[0]]} : unsigned{kKindNone};
    if (token.size() == 3) // ADR, the one token of three: compared by its characters, not counted out first
        return token[0] == u'A' && token[1] == u'D' && token[2] == u'R' ? kKindADR : kKindNone;
    return kKindNone;
}

} // namespace field_tokens
