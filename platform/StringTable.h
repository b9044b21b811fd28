// The module's user-visible texts, looked up by id.
#pragma once

#include <string>

namespace platform {

// The text of string resource id. Raises CHResultError when the module holds no such string.
std::u16string LoadResourceString(unsigned id);

} // namespace platform
