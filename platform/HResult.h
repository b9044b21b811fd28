// Failures of the text and resource routines travel as an exception that carries an HRESULT.
#pragma once

#include <cstdint>
#include <exception>

namespace platform {

using HResult = std::int32_t;

inline constexpr HResult kE_OUTOFMEMORY = static_cast<HResult>(0x8007000EU);
inline constexpr HResult kE_INVALIDARG = static_cast<HResult>(0x80070057U);
inline constexpr HResult kE_FAIL = static_cast<HResult>(0x80004005U);
// HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW)
inline constexpr HResult kE_ARITHMETIC_OVERFLOW = static_cast<HResult>(0x80070216U);

// Derives from std::exception so that a host built with the same runtime can catch it.
class CHResultError : public std::exception {
public:
    explicit CHResultError(HResult code) noexcept;
    HResult Code() const noexcept { return code_; }
    // The code in hex and its name, e.g. "HRESULT 0x8007000E (E_OUTOFMEMORY)".
    const char* what() const noexcept override { return text_; }

private:
    HResult code_;
    char text_[64];
};

// HRESULT_FROM_WIN32 of the platform's last error (errno where there is no Win32 error).
HResult HResultFromLastError() noexcept;

[[noreturn]] void ThrowHResult(HResult code);
[[noreturn]] void ThrowLastError();

} // namespace platform
