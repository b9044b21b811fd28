// The progress bar on stderr: only on a terminal, redrawn at most 20 times a second, cleared at the end.
#pragma once

#include <chrono>
#include <string>

namespace cli {

class CProgressBar {
public:
    // Draws only when stderr is a terminal and enabled is true.
    explicit CProgressBar(bool enabled);
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;
    ~CProgressBar() { Clear(); }

    // label: what is being done, such as the file and its place in the run ("2/5 name.dat").
    void Update(const std::string& label, float percent);
    // The same drawn at once, as a phase of the run begins: a few times a run, not for every file.
    void Show(const std::string& label, float percent);
    // Removes the bar from the terminal (before a message, and at the end).
    void Clear();
    // Whether Update draws at all.
    bool Enabled() const { return enabled_; }

private:
    void Draw(const std::string& label, float percent);

    bool enabled_;
    bool shown_ = false;
    bool drawnOnce_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace cli
