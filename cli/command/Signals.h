// What elta-import does on SIGINT, SIGTERM and SIGHUP: it removes the files it has half written, clears
// the progress bar and ends (status 130 on SIGINT, 143 on SIGTERM, 129 on SIGHUP). Everything the handler
// touches is set up before, in fixed storage, so that it needs only unlink, write and _exit.
#pragma once

#include <csignal>
#include <string>

namespace cli {

// Installs the handlers (SIGPIPE too removes the files, then ends the program as it would), and
// ignores SIGXFSZ so that a file-size limit shows as a failed write.
void InstallSignalHandlers();

// Whether the progress bar is on the terminal, for the handler to clear it.
void SetBarOnScreen(bool shown) noexcept;

// The output is complete (a file renamed over the earlier one): a stop signal from now on ends the
// program with status, as the run would have ended, and says that it came after the output.
void SetEndStatus(int status) noexcept;
// Whether SetEndStatus was called.
bool OutputComplete() noexcept;

// Keeps a path that the handler removes while this object lives; empty paths are not kept.
class CRemoveOnSignal {
public:
    CRemoveOnSignal() = default;
    explicit CRemoveOnSignal(const std::string& path) { Set(path); }
    CRemoveOnSignal(const CRemoveOnSignal&) = delete;
    CRemoveOnSignal& operator=(const CRemoveOnSignal&) = delete;
    ~CRemoveOnSignal() { Set({}); }

    // Replaces the kept path; false when the path is too long or every slot is taken.
    bool Set(const std::string& path) noexcept;

private:
    int slot_ = -1;
};

// Blocks SIGINT, SIGTERM and SIGHUP while it lives: for steps that must not be cut in two, such as
// creating a file and noting it for removal.
class CSignalsHeld {
public:
    CSignalsHeld();
    CSignalsHeld(const CSignalsHeld&) = delete;
    CSignalsHeld& operator=(const CSignalsHeld&) = delete;
    ~CSignalsHeld();

private:
    bool held_ = false;
    sigset_t before_{};
};

} // namespace cli
