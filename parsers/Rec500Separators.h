// Where the type identifiers of a REC500 line first occur: one pass over the line for all of them.
#pragma once

#include "FieldTokens.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rec500 {

// For every identifier of the field-kind list that occurs in text: its bit in the result and, in
// first[kind], the start of its first occurrence (exact, case-sensitive). first[kind] of an
// identifier that does not occur is left as it was. barFound: whether text holds a '|'.
std::uint32_t FindFirstOccurrences(std::u16string_view text, std::size_t (&first)[kFieldKindCount],
                                   bool& barFound);

} // namespace rec500
