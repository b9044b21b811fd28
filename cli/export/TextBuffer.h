// The text of an export as it is made: a growing buffer of bytes that numbers are written into
// directly, without a string for each, and that a few threads can each fill a piece of.
#pragma once

#include "Survey.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace cli::exporting {

class CTextBuffer {
public:
    CTextBuffer() = default;
    // A buffer moved from is empty, without room.
    CTextBuffer(CTextBuffer&& other) noexcept
        : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    CTextBuffer& operator=(CTextBuffer&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    void Append(std::string_view text) {
        if (text.empty())
            return;
        char* const at = Room(text.size());
        std::memcpy(at, text.data(), text.size());
        size_ += text.size();
    }
    void Append(char c) {
        *Room(1) = c;
        ++size_;
    }
    // As Number writes it.
    void AppendNumber(double value) {
        char* const at = Room(kMaxNumberChars);
        size_ = static_cast<std::size_t>(WriteNumber(at, value) - data_.get());
    }
    void AppendCount(std::uint64_t n) {
        char* const at = Room(20);
        size_ = static_cast<std::size_t>(std::to_chars(at, at + 20, n).ptr - data_.get());
    }
    std::string_view View() const { return {data_.get(), size_}; }
    std::size_t Size() const { return size_; }
    // Empties it and keeps its room.
    void clear() { size_ = 0; }

private:
    // Where size more bytes go.
    char* Room(std::size_t size) {
        if (capacity_ - size_ < size)
            Grow(size);
        return data_.get() + size_;
    }
    void Grow(std::size_t size) {
        std::size_t capacity = capacity_ < 4096 ? 4096 : 2 * capacity_;
        while (capacity - size_ < size)
            capacity *= 2;
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_ > 0)
            std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// The threads that format pieces of an export at once: a few, as the output is written by one.
unsigned FormatThreads();

// work(begin, end) for ranges that together cover [0, count), on up to FormatThreads threads at
// once; each range is its own thread's.
void InParallel(std::size_t count, const std::function<void(std::size_t begin, std::size_t end)>& work);

// std::sort in a few ranges on threads of their own, then merged.
template <class T, class Less> void SortInParallel(std::vector<T>& items, Less less) {
    const std::size_t parts = items.size() < 65536 ? 1 : FormatThreads();
    const auto at = [&items](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
    const std::size_t size = items.size();
    const auto bound = [size, parts](std::size_t part) {
        return size / parts * part + (part == parts ? size % parts : 0);
    };
    InParallel(parts, [&](std::size_t begin, std::size_t end) {
        for (std::size_t part = begin; part < end; ++part)
            std::sort(at(bound(part)), at(bound(part + 1)), less);
    });
    // The merges one after another on this thread: the buffers that merges on other threads take
    // would stay with those threads' memory when freed.
    for (std::size_t width = 1; width < parts; width *= 2)
        for (std::size_t part = 0; part + width < parts; part += 2 * width)
            std::inplace_merge(at(bound(part)), at(bound(part + width)),
                               at(bound(std::min(parts, part + 2 * width))), less);
}

// Makes the text of count items in pieces of piece items, each by format(begin, end, text) into an
// empty buffer (a CTextBuffer or a std::string), on up to FormatThreads threads at once, and hands
// the pieces to write(text, end) in the order of the items, on the calling thread. format runs on
// other threads: it may only read what is shared. An exception of either ends the work and reaches
// the caller.
template <class Buffer, class Format, class Write>
void FormatInOrder(std::size_t count, std::size_t piece, const Format& format, const Write& write) {
    piece = std::max<std::size_t>(piece, 1);
    const std::size_t pieces = (count + piece - 1) / piece;
    const unsigned threads = FormatThreads();
    if (pieces <= 1 || threads <= 1) {
        Buffer text;
        for (std::size_t begin = 0; begin < count; begin += piece) {
            const std::size_t end = std::min(count, begin + piece);
            text.clear();
            format(begin, end, text);
            write(static_cast<const Buffer&>(text), end);
        }
        return;
    }
    // The buffers go round: one written while the others are filled, so that their pages are
    // touched once. The futures of the pieces still running wait for them when they go.
    std::vector<Buffer> spare;
    std::deque<std::pair<std::size_t, std::future<Buffer>>> running;
    std::size_t next = 0;
    const auto launch = [&] {
        const std::size_t begin = next * piece, end = std::min(count, begin + piece);
        ++next;
        Buffer text;
        if (!spare.empty()) {
            text = std::move(spare.back());
            spare.pop_back();
        }
        running.emplace_back(
            end, std::async(std::launch::async, [&format, begin, end, text = std::move(text)]() mutable {
                text.clear();
                format(begin, end, text);
                return std::move(text);
            }));
    };
    while (next < pieces && running.size() < threads)
        launch();
    while (!running.empty()) {
        Buffer text = running.front().second.get();
        const std::size_t end = running.front().first;
        running.pop_front();
        if (next < pieces)
            launch();
        write(static_cast<const Buffer&>(text), end);
        spare.push_back(std::move(text));
    }
}

} // namespace cli::exporting
