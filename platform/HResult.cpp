#include "HResult.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace platform {

namespace {

const char* NameOf(HResult code) noexcept {
    switch (static_cast<std::uint32_t>(code)) {
    case 0x8007000EU:
        return "E_OUTOFMEMORY";
    case 0x80070057U:
        return "E_INVALIDARG";
    case 0x80004005U:
        return "E_FAIL";
    case 0x80070216U:
        return "arithmetic overflow";
    default:
        return "error";
    }
}

} // namespace

CHResultError::CHResultError(HResult code) noexcept : code_(code) {
    std::snprintf(text_, sizeof text_, "HRESULT 0x%08X (%s)", static_cast<unsigned>(code), NameOf(code));
}

HResult HResultFromLastError() noexcept {
#ifdef _WIN32
    const DWORD error = ::GetLastError();
#else
    const auto error = static_cast<std::uint32_t>(errno);
#endif
    if (error == 0)
        return kE_FAIL;
    // HRESULT_FROM_WIN32: facility 7, severity bit set.
    return static_cast<HResult>((static_cast<std::uint32_t>(error) & 0xFFFFU) | 0x80070000U);
}

void ThrowHResult(HResult code) { throw CHResultError(code); }

void ThrowLastError() { throw CHResultError(HResultFromLastError()); }

} // namespace platform
