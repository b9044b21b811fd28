// The module's user-visible texts, looked up by id.
#pragma once

#include <string>

namespace platform {

// The ids of the string table, named where their texts stand.
enum EStringId : unsigned {
#undef ELTA_STRING_NAMED
#define ELTA_STRING_NAMED(name, id, text) name = id,
#include "resources/strings.def"
#undef ELTA_STRING_NAMED
};

// The text of string resource id. Raises CHResultError when the module holds no such string.
std::u16string LoadResourceString(unsigned id);

} // namespace platform
