#include "TextBuffer.h"

#include <algorithm>
#include <deque>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace cli::exporting {

unsigned FormatThreads() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A browser build without threads has none to start: std::async would throw.
    return 1;
#endif
    // Read once: each read asks the system (a file of /sys on Linux).
    static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    return threads;
}

void InParallel(std::size_t count, const std::function<void(std::size_t begin, std::size_t end)>& work) {
    const std::size_t threads = std::min<std::size_t>(FormatThreads(), count);
    if (threads <= 1) {
        if (count > 0)
            work(0, count);
        return;
    }
    // The calling thread takes the last range.
    std::vector<std::future<void>> others;
    for (std::size_t t = 0; t + 1 < threads; ++t)
        others.push_back(std::async(std::launch::async, [&work, count, threads, t] {
            work(count * t / threads, count * (t + 1) / threads);
        }));
    work(count * (threads - 1) / threads, count);
    for (std::future<void>& other : others)
        other.get();
}

} // namespace cli::exporting
