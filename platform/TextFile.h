// A data file read line by line in the C runtime's text mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

// Reading follows text mode: CR LF reads as LF, a CR not followed by LF stays, the byte 0x1A ends
// the file. Lines end at LF, which is not part of the line.
class CTextFile {
public:
    CTextFile() = default;
    CTextFile(const CTextFile&) = delete;
    CTextFile& operator=(const CTextFile&) = delete;
    ~CTextFile();

    // Opens the file by its wide name for shared reading; false when it cannot be opened (missing,
    // not accessible, a directory, a name the platform cannot spell). Where names are bytes, a lone
    // U+DC80 to U+DCFF in the name is the byte 0x80 to 0xFF (a name that is not UTF-8).
    bool Open(const std::u16string& name);
    // Replaces line with the next line; false when nothing was extracted because the file ended,
    // or when a read error occurred.
    bool ReadLine(std::string& line);
    // The size of the open file in bytes when the platform tells it, else 0: the most characters
    // its lines can hold, as long as nobody writes to it meanwhile.
    std::uint64_t SizeHint() const { return sizeHint_; }
    void Close() noexcept;

private:
    std::FILE* file_ = nullptr;
    std::uint64_t sizeHint_ = 0;
#ifndef _WIN32
    // Reads the next block; false when nothing more can be read.
    bool Fill();

    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    bool readError_ = false;
#endif
};

} // namespace platform
