// The lines of one file, held one after another in one buffer: a line costs its characters and one
// offset instead of a string and a heap block of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

template <class Char> class CLineList {
public:
    // Makes room for this many characters in all, so that lines up to it are added without moving
    // any; a wrong guess costs only time.
    void Reserve(std::uint64_t characters) {
        if (characters > capacity_ && characters <= SIZE_MAX / sizeof(Char))
            Grow(static_cast<std::size_t>(characters));
    }

    void Add(std::basic_string_view<Char> line) {
        if (line.size() > capacity_ - used_)
            Grow(used_ + std::max(line.size(), used_)); // at least doubles: adding stays linear
        std::char_traits<Char>::copy(text_.get() + used_, line.data(), line.size());
        used_ += line.size();
        ends_.push_back(used_);
    }

    std::size_t size() const { return ends_.size(); }

    std::basic_string_view<Char> operator[](std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::basic_string_view<Char>(text_.get() + begin, ends_[i] - begin);
    }

private:
    void Grow(std::size_t capacity) {
        std::unique_ptr<Char[]> grown(new Char[capacity]);
        if (used_ > 0)
            std::char_traits<Char>::copy(grown.get(), text_.get(), used_);
        text_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<Char[]> text_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::vector<std::size_t> ends_;
};
