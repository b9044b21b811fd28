// The lines of a file's content as the parsers get them: counted once, then handed out in file
// order, each widened into one buffer just before it is parsed.
#pragma once

#ifndef _WIN32

#include "platform/CodePage.h"
#include "platform/TextFile.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// The number of lines of a content as text mode reads it: one per LF, and one more for the bytes
// after the last LF, if any.
std::size_t CountLines(const char* text, std::size_t size);

class CTextLines {
public:
    // text is a file's content as CTextFile::ReadAll gives it; it must outlive the list.
    explicit CTextLines(const platform::CTextBytes& text);

    std::size_t size() const { return count_; }

    // The next line in UTF-16, without its line end and cut at its first NUL byte; valid until the
    // next call. There are size() of them.
    std::u16string_view Next() {
        const char* const begin = next_;
        const char* stop = end_;
        if (const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(end_ - begin))) {
            stop = static_cast<const char*>(lf);
            next_ = stop + 1;
            if (stop != begin && stop[-1] == '\r') // CR LF reads as LF
                --stop;
        } else {
            next_ = end_;
        }
        const auto length = static_cast<std::size_t>(stop - begin);
        if (hasNul_) {
            platform::AnsiToWide(begin, length, cut_);
            return cut_;
        }
        // The content's padding lets the widening read past the line's end.
        if (length + platform::kWidenSlack > capacity_)
            Grow(length + platform::kWidenSlack);
        platform::WidenBlocks(begin, length, wide_.get());
        return std::u16string_view(wide_.get(), length);
    }

private:
    void Grow(std::size_t needed);

    const char* next_;
    const char* end_;
    std::size_t count_;
    // Lines of a content without NUL bytes, the usual case, are widened by blocks, without a look
    // for NUL in each.
    bool hasNul_;
    std::unique_ptr<char16_t[]> wide_;
    std::size_t capacity_ = 0;
    std::u16string cut_;
};

#endif
