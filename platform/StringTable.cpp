#include "StringTable.h"

#include "HResult.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

#ifdef _WIN32

namespace {

// The module that holds this code: the DLL, or a program that links the code in (which then carries
// the resource script too).
HMODULE OwnModule() {
    static const char anchor = 0;
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&anchor), &module))
        ThrowLastError();
    return module;
}

} // namespace

std::u16string LoadResourceString(unsigned id) {
    const HMODULE module = OwnModule();
    // With no buffer LoadStringW hands out the resource's own text, which is not NUL-terminated.
    const wchar_t* text = nullptr;
    ::SetLastError(ERROR_SUCCESS);
    const int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr)
        ThrowLastError(); // a missing string in an existing block leaves no error: E_FAIL
    return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length));
}

#else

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

#endif

} // namespace platform
