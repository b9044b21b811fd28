// A data file read line by line in the C runtime's text mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

#ifndef _WIN32
// A file's content in one block, followed by kPadding zero bytes that block-wise scans may read.
class CTextBytes {
public:
    static constexpr std::size_t kPadding = 32;

    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    friend class CTextFile;
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};
#endif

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
#ifdef _WIN32
    // Replaces line with the next line; false when nothing was extracted because the file ended,
    // or when a read error occurred.
    bool ReadLine(std::string& line);
#else
    // Replaces text with the rest of the file up to its first 0x1A byte, line ends as they are:
    // splitting it at LF and dropping one CR before each LF gives the lines of text mode. After a
    // read error it ends with the last LF read, as the lines read before the error.
    void ReadAll(CTextBytes& text);
#endif
    // The size of the open file in bytes when the platform tells it, else 0: the most characters
    // its lines can hold, as long as nobody writes to it meanwhile.
    std::uint64_t SizeHint() const { return sizeHint_; }
    void Close() noexcept;

private:
    std::FILE* file_ = nullptr;
    std::uint64_t sizeHint_ = 0;
};

} // namespace platform
