/*
 * Draws a one-line progress bar on standard error, and only when that is a terminal. Update skips
 * a redraw that comes too soon after the last one, Show draws at once, and both go through Draw,
 * which overwrites the line in place until Clear erases it.
 */
#include "cli/command/Progress.h"

#include "cli/command/ErrorStream.h"
#include "cli/command/Signals.h"
#include "cli/convert/HostText.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr auto kMinimumInterval = std::chrono::milliseconds(50);

std::size_t TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
        return size.ws_col;
    return 80;
}

// The last characters of a UTF-8 text that fit into width characters.
std::string Tail(const std::string& text, std::size_t width) {
    if (DisplayWidth(text) <= width)
        return text;
    std::size_t start = text.size();
    std::size_t kept = 0;
    // One column is kept for the ellipsis: width 10 leaves 9 characters. Continuation bytes are
    // not counted, so the cut falls before a lead byte and never splits a character.
    while (start > 0 && kept + 1 < width) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0U) != 0x80U)
            ++kept;
    }
    return "…" + text.substr(start);
}

} // namespace

CProgressBar::CProgressBar(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO) == 1) {}

void CProgressBar::Update(const std::string& file, float percent) {
    if (!enabled_)
        return;
    if (drawnOnce_ && std::chrono::steady_clock::now() - lastDraw_ < kMinimumInterval)
        return;
    Draw(file, percent);
}

void CProgressBar::Show(const std::string& label, float percent) {
    if (enabled_)
        Draw(label, percent);
}

void CProgressBar::Draw(const std::string& file, float percent) {
    drawnOnce_ = true;
    lastDraw_ = std::chrono::steady_clock::now();

    // NaN or infinity counts as 0, which keeps filled within 0 to kBarWidth.
    const float clamped = std::isfinite(percent) ? std::fmin(std::fmax(percent, 0.0f), 100.0f) : 0.0f;
    constexpr std::size_t kBarWidth = 30;
    const auto filled = static_cast<std::size_t>(clamped / 100.0f * kBarWidth);
    const std::size_t width = TerminalWidth();
    // Brackets, spaces and percentage take 8 columns, and 2 stay free: 80 columns leave 40 for the
    // name.
    const std::size_t nameWidth = width > kBarWidth + 10 ? width - kBarWidth - 10 : 1;
    const std::string line =
        fmt::format("[{}{}] {} {:3.0f}%", std::string(filled, '#'), std::string(kBarWidth - filled, '.'),
                    Tail(file, nameWidth), std::floor(clamped));
    // Set before the bar is written and reset only after Clear has erased it, so the flag covers
    // the whole time the bar may be visible.
    SetBarOnScreen(true);
    PrintError("\r\x1b[K{}", line);
    std::fflush(stderr);
    shown_ = true;
}

void CProgressBar::Clear() {
    if (!shown_)
        return;
    PrintError("\r\x1b[K");
    std::fflush(stderr);
    shown_ = false;
    SetBarOnScreen(false);
}

} // namespace cli
