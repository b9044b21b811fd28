#include "StringTable.h"

#include "HResult.h"

#ifndef _WIN32

namespace platform {

namespace {

struct StringEntry {
    unsigned id;
    const char16_t* text;
};

// The same list that the Windows build compiles into its STRINGTABLE resource.
#define ELTA_STRING(id, text) {id, u"" text},
constexpr StringEntry kStrings[] = {
#include "resources/strings.def"
};
#undef ELTA_STRING

} // namespace

std::u16string LoadResourceString(unsigned id) {
    for (const auto& entry : kStrings)
        if (entry.id == id)
            return entry.text;
    ThrowHResult(kE_INVALIDARG);
}

} // namespace platform

#endif
