// The CSV output (RFC 4180, UTF-8, CRLF).
#pragma once

#include "cli/convert/Records.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// CSV written as the records come: the header, then a row per record. The text gathers in a block
// that goes out in one write when it is full; each row is written into the block's room directly.
class CCsvWriter {
public:
    explicit CCsvWriter(std::ostream& out);
    CCsvWriter(const CCsvWriter&) = delete;
    CCsvWriter& operator=(const CCsvWriter&) = delete;
    ~CCsvWriter();

    void Write(const Record& record, const std::string& fileName);
    // Writes out what the buffer holds.
    void Flush();

private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;

    // Room for bytes more at the end of the block: the block goes out first when they do not fit.
    char* Room(std::size_t bytes) {
        return capacity_ - used_ < bytes ? MakeRoom(bytes) : block_.get() + used_;
    }
    char* MakeRoom(std::size_t bytes);
    // Writes the whole kBlocks that the block holds and keeps the rest.
    void WriteBlock();
    void Append(const char* text, std::size_t size);

    std::ostream& out_;
    std::unique_ptr<char[]> block_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::size_t fieldFile_ = 0; // the file whose field fileField_ holds, when fileFieldSize_ is not 0
    // The field and room after it to a multiple of 16 bytes, which the rows copy it in.
    std::vector<char> fileField_;
    std::size_t fileFieldSize_ = 0;
};

} // namespace cli
