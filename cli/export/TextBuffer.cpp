#include "TextBuffer.h"

#include <algorithm>
#include <deque>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace cli::exporting {

unsigned FormatThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 4u);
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

void FormatInOrder(std::size_t count, std::size_t piece,
                   const std::function<void(std::size_t begin, std::size_t end, CTextBuffer& text)>& format,
                   const std::function<void(const CTextBuffer& text, std::size_t end)>& write) {
    piece = std::max<std::size_t>(piece, 1);
    const std::size_t pieces = (count + piece - 1) / piece;
    const unsigned threads = FormatThreads();
    if (pieces <= 1 || threads <= 1) {
        CTextBuffer text;
        for (std::size_t begin = 0; begin < count; begin += piece) {
            const std::size_t end = std::min(count, begin + piece);
            text.Clear();
            format(begin, end, text);
            write(text, end);
        }
        return;
    }
    // The buffers go round: one written while the others are filled, so that their pages are
    // touched once.
    std::vector<CTextBuffer> spare;
    std::deque<std::pair<std::size_t, std::future<CTextBuffer>>> running;
    std::size_t next = 0;
    const auto launch = [&] {
        const std::size_t begin = next * piece, end = std::min(count, begin + piece);
        ++next;
        CTextBuffer text;
        if (!spare.empty()) {
            text = std::move(spare.back());
            spare.pop_back();
        }
        running.emplace_back(
            end, std::async(std::launch::async, [&format, begin, end, text = std::move(text)]() mutable {
                text.Clear();
                format(begin, end, text);
                return std::move(text);
            }));
    };
    while (next < pieces && running.size() < threads)
        launch();
    while (!running.empty()) {
        CTextBuffer text = running.front().second.get();
        const std::size_t end = running.front().first;
        running.pop_front();
        if (next < pieces)
            launch();
        write(text, end);
        spare.push_back(std::move(text));
    }
}

} // namespace cli::exporting
