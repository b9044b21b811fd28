// Standard error of elta-import. A message that cannot be written there (a full disk, a closed
// descriptor) is noted rather than thrown: the run then stops, keeps its output file and ends with
// status 1.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

namespace cli {

namespace detail {
inline std::atomic<bool> errorStreamFailed{false};
} // namespace detail

// Whether a write to standard error has failed.
inline bool ErrorStreamFailed() noexcept { return detail::errorStreamFailed.load(); }

// Writes text to standard error as it is; false, and noted, when it could not be written.
inline bool WriteError(fmt::string_view text) noexcept {
    if (text.size() == 0)
        return true;
    if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0) {
        std::clearerr(stderr);
        detail::errorStreamFailed.store(true);
        return false;
    }
    return true;
}

template <typename... Args> void PrintError(fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        fmt::memory_buffer text;
        fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
        WriteError(fmt::string_view(text.data(), text.size()));
    } catch (const std::exception&) {
        detail::errorStreamFailed.store(true);
    }
}

} // namespace cli
