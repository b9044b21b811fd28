#include "cli/command/Signals.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace cli {

namespace {

constexpr int kSlots = 4;

struct Slot {
    volatile std::sig_atomic_t used = 0;
    char path[PATH_MAX] = {};
};

Slot slots[kSlots];
volatile std::sig_atomic_t barOnScreen = 0;
volatile std::sig_atomic_t endStatus = -1; // -1 until the output is complete

void WriteText(const char* text) noexcept {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void RemoveKeptFiles() noexcept {
    for (Slot& slot : slots)
        if (slot.used != 0)
            ::unlink(slot.path);
}

// A reader that went away: the files go, and the program ends as SIGPIPE would have ended it,
// without a word on a stderr that may be the pipe.
extern "C" void OnBrokenPipe(int) {
    RemoveKeptFiles();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);
}

extern "C" void OnStopSignal(int signal) {
    RemoveKeptFiles();
    if (barOnScreen != 0)
        WriteText("\r\x1b[K");
    WriteText(signal == SIGINT   ? "elta-import: interrupted"
              : signal == SIGHUP ? "elta-import: hung up"
                                 : "elta-import: terminated");
    // Too late to keep the earlier output: the status says what the run did.
    const int status = endStatus;
    if (status >= 0) {
        WriteText(" after the output was written\n");
        ::_exit(status);
    }
    WriteText("\n");
    ::_exit(128 + signal);
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_mask = StopSignals();
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A closed terminal ends the run like SIGTERM, unless the program was started to outlive it
    // (nohup and the like leave SIGHUP ignored, and so it stays).
    struct sigaction hangUp {};
    if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
    struct sigaction pipe {};
    pipe.sa_handler = OnBrokenPipe;
    pipe.sa_mask = StopSignals();
    ::sigaction(SIGPIPE, &pipe, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

void SetBarOnScreen(bool shown) noexcept { barOnScreen = shown ? 1 : 0; }

void SetEndStatus(int status) noexcept { endStatus = status; }

bool OutputComplete() noexcept { return endStatus >= 0; }

bool CRemoveOnSignal::Set(const std::string& path) noexcept {
    if (slot_ >= 0) {
        slots[slot_].used = 0;
        slot_ = -1;
    }
    if (path.empty())
        return true;
    if (path.size() >= PATH_MAX)
        return false;
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].used != 0)
            continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slots[i].used = 1; // only once the path is complete
        slot_ = i;
        return true;
    }
    return false;
}

CSignalsHeld::CSignalsHeld() {
    const sigset_t set = StopSignals();
    held_ = ::sigprocmask(SIG_BLOCK, &set, &before_) == 0;
}

CSignalsHeld::~CSignalsHeld() {
    if (held_)
        ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

} // namespace cli
