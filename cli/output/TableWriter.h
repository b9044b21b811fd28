// The table output. Its columns are as wide as their widest cell and only the value columns that
// some record fills are shown, which is known only at the end; so each record's cells go into an
// unnamed spool file as the record completes, and the table is written from there in a second pass.
#pragma once

#include "cli/convert/Records.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

class CTableWriter {
public:
    CTableWriter() = default;
    CTableWriter(const CTableWriter&) = delete;
    CTableWriter& operator=(const CTableWriter&) = delete;
    ~CTableWriter();

    // Makes the spool file in folder; false with Error() filled.
    bool Open(const std::string& folder);
    void Write(const Record& record, const std::string& fileName);
    // Writes the table to out; progress gets the share written so far, in percent. False with
    // Error() filled when the spool could not be written or read back.
    bool Finish(std::ostream& out, const std::function<void(float)>& progress);
    // A write to the spool has failed.
    bool Failed() const { return error_ != 0; }
    const std::string& Error() const { return errorText_; }

    // File, line, kind, name, code, then the value columns and P.
    static constexpr std::size_t kFixed = 5;
    static constexpr std::size_t kValues = 12;
    static constexpr std::size_t kColumns = kFixed + kValues;

private:
    // The cells of a record are written straight into the spool's block, which Write has made room
    // for first.
    template <class T> void Put(const T& value) {
        std::memcpy(block_.get() + used_, &value, sizeof value);
        used_ += sizeof value;
    }
    // Room for bytes more in the block: what it holds goes to the spool first when they do not fit.
    void Reserve(std::size_t bytes);
    // A cell in the spool: its length in bytes, its display width, its text. The width is measured
    // once, here, and read back with the cell.
    void PutText(const std::string& text, std::size_t width);
    // Starts a cell whose text is appended next; EndCell writes its length and width in front of it.
    std::size_t BeginCell();
    void EndCell(std::size_t start, std::size_t column, std::size_t width);
    void PutFixed(const Record& record);
    void PutValues(const Record& record);
    void Drain();
    void Note(std::size_t column, std::size_t width) {
        if (width > widths_[column])
            widths_[column] = width;
    }

    int fd_ = -1;
    int error_ = 0;
    std::string errorText_;
    std::unique_ptr<char[]> block_; // what goes to the spool next
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t spooled_ = 0; // bytes written to the spool
    std::uint32_t usedValues_ = 0;
    std::array<std::size_t, kColumns> widths_{};
    std::array<std::size_t, kColumns> bytes_{}; // the longest cell of each column in bytes
    std::vector<std::string> fileNames_;        // by file index
};

} // namespace cli
