#include "cli/output/TableWriter.h"

#include "cli/convert/HostText.h"
#include "cli/output/NumberText.h"
#include "cli/output/Output.h"
#include "cli/output/OutputFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace cli {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

const char* const kHeadings[] = {"File", "Line", "Kind", "Name", "Code", "X",  "Y", "Z", "SD",
                                 "HD",   "dH",   "Hz",   "V",    "th",   "ih", "T", "P"};

// Reads the spool back in blocks; each piece asked for is handed over in one piece.
class CSpoolReader {
public:
    explicit CSpoolReader(int fd) : fd_(fd), buffer_(kBlock) {}

    // size bytes in a row, valid until the next call; nullptr when the spool ends before them.
    const char* Next(std::size_t size) {
        if (end_ - begin_ < size && !Fill(size))
            return nullptr;
        const char* data = buffer_.data() + begin_;
        begin_ += size;
        return data;
    }
    template <class T> bool Read(T& value) {
        const char* data = Next(sizeof value);
        if (data != nullptr)
            std::memcpy(&value, data, sizeof value);
        return data != nullptr;
    }
    int Error() const { return error_; }
    std::uint64_t Consumed() const { return consumed_ - (end_ - begin_); }

private:
    bool Fill(std::size_t size) {
        const std::size_t kept = end_ - begin_;
        std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
        begin_ = 0;
        end_ = kept;
        if (buffer_.size() < size)
            buffer_.resize(size);
        while (end_ < size) {
            const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO; // the spool ends only where its records end
                return false;
            }
            end_ += static_cast<std::size_t>(n);
            consumed_ += static_cast<std::uint64_t>(n);
        }
        return true;
    }

    int fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::uint64_t consumed_ = 0;
    int error_ = 0;
};

} // namespace

CTableWriter::~CTableWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool CTableWriter::Open(const std::string& folder) {
    std::string cause;
    fd_ = CreateUnnamedFile(folder, cause);
    if (fd_ < 0) {
        errorText_ = fmt::format("{}: cannot make the table's spool file: {}", folder, cause);
        return false;
    }
    // Written before it is read: not filled with zeros first.
    block_.reset(new char[kBlock + kBlock / 4]);
    capacity_ = kBlock + kBlock / 4;
    for (std::size_t c = 0; c < kColumns; ++c) {
        widths_[c] = DisplayWidth(kHeadings[c]);
        bytes_[c] = std::strlen(kHeadings[c]);
    }
    bytes_[1] = 10; // the digits of a line number
    return true;
}

void CTableWriter::PutText(const std::string& text, std::size_t width) {
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX));
    Put(size);
    Put(static_cast<std::uint32_t>(std::min<std::size_t>(width, UINT32_MAX)));
    std::memcpy(block_.get() + used_, text.data(), size);
    used_ += size;
}

std::size_t CTableWriter::BeginCell() {
    const std::size_t start = used_;
    Put(std::uint64_t{0});
    return start;
}

void CTableWriter::EndCell(std::size_t start, std::size_t column, std::size_t width) {
    const std::size_t text = start + 2 * sizeof(std::uint32_t);
    const auto size = static_cast<std::uint32_t>(used_ - text);
    const auto shown = static_cast<std::uint32_t>(width);
    std::memcpy(block_.get() + start, &size, sizeof size);
    std::memcpy(block_.get() + start + sizeof size, &shown, sizeof shown);
    Note(column, width);
    if (size > bytes_[column])
        bytes_[column] = size;
}

void CTableWriter::Reserve(std::size_t bytes) {
    if (capacity_ - used_ >= bytes)
        return;
    Drain();
    // A record with texts longer than the block gets a block of its own size.
    if (capacity_ < bytes) {
        block_.reset(new char[bytes]);
        capacity_ = bytes;
    }
}

void CTableWriter::Drain() {
    const char* data = block_.get();
    std::size_t left = used_;
    while (left > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            errorText_ = fmt::format("the table's spool file: cannot write: {}", std::strerror(error_));
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
        spooled_ += static_cast<std::uint64_t>(n);
    }
    used_ = 0;
}

void CTableWriter::Write(const Record& record, const std::string& fileName) {
    if (error_ != 0)
        return;
    if (record.file >= fileNames_.size()) {
        fileNames_.resize(record.file + 1);
        fileNames_[record.file] = fileName;
        Note(0, DisplayWidth(fileName));
        bytes_[0] = std::max(bytes_[0], fileName.size());
    }
    // The most a record takes: its texts, the numbers and the lengths and widths of the cells.
    constexpr std::size_t kCellRoom = 2 * sizeof(std::uint32_t) + kMaxFixedChars;
    static_assert(kMaxFixedChars >= kMaxDmsChars, "a cell has room for any number");
    const std::size_t nameSize = std::min<std::size_t>(record.name.size(), UINT32_MAX);
    const std::size_t codeSize = std::min<std::size_t>(record.code.size(), UINT32_MAX);
    Reserve(64 + nameSize + codeSize + kValues * kCellRoom);
    PutFixed(record);
    PutValues(record);
    ++records_;
    if (used_ >= kBlock)
        Drain();
}

// The file, line, kind, name and code of a record, into the room Write has made.
void CTableWriter::PutFixed(const Record& record) {
    Put(static_cast<std::uint32_t>(record.file));
    Put(record.line);
    Put(static_cast<std::uint8_t>(record.kind));
    if (record.line != 0) {
        char digits[16];
        Note(1, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, record.line).ptr -
                                         digits));
    }
    // The kinds' names are ASCII.
    const std::size_t kindSize = std::strlen(RecordKindName(record.kind));
    Note(2, kindSize);
    bytes_[2] = std::max(bytes_[2], kindSize);
    const std::size_t nameWidth = DisplayWidth(record.name);
    PutText(record.name, nameWidth);
    Note(3, nameWidth);
    bytes_[3] = std::max(bytes_[3], record.name.size());
    const std::size_t codeWidth = DisplayWidth(record.code);
    PutText(record.code, codeWidth);
    Note(4, codeWidth);
    bytes_[4] = std::max(bytes_[4], record.code.size());
}

// The value cells of a record after the mask of those it has.
void CTableWriter::PutValues(const Record& record) {
    std::uint16_t mask = 0;
    for (std::size_t v = 0; v < kValueColumns.size(); ++v) {
        const ValueColumn& column = kValueColumns[v];
        if ((record.*column.member).has_value() ||
            (column.member == &Record::verticalAngle && record.noVerticalAngle))
            mask = static_cast<std::uint16_t>(mask | (1U << v));
    }
    if (record.pressure)
        mask = static_cast<std::uint16_t>(mask | (1U << (kValues - 1)));
    Put(mask);
    usedValues_ |= mask;
    for (std::size_t v = 0; v < kValueColumns.size(); ++v) {
        const ValueColumn& column = kValueColumns[v];
        const auto& value = record.*column.member;
        if ((mask & (1U << v)) == 0)
            continue;
        // The numbers' texts are ASCII but for the degree sign of an angle, one character in two
        // bytes: their widths are known without measuring them.
        const std::size_t cell = BeginCell();
        char* const text = block_.get() + used_;
        char* end = text;
        std::size_t others = 0; // bytes that are not a character of their own
        if (!value) {
            std::memcpy(text, "none", 4);
            end = text + 4;
        } else if (column.style == ValueColumn::Angle) {
            end = WriteDms(text, *value);
            others = 1;
        } else {
            end = WriteFixed(text, *value, column.style == ValueColumn::Length ? 3 : 1);
        }
        used_ += static_cast<std::size_t>(end - text);
        EndCell(cell, kFixed + v, static_cast<std::size_t>(end - text) - others);
    }
    if (record.pressure) {
        const std::size_t cell = BeginCell();
        char* const text = block_.get() + used_;
        char* const end = WriteFixed(text, *record.pressure, 1);
        used_ += static_cast<std::size_t>(end - text);
        EndCell(cell, kColumns - 1, static_cast<std::size_t>(end - text));
    }
}

namespace {

constexpr std::size_t kFixed = CTableWriter::kFixed;
constexpr std::size_t kValues = CTableWriter::kValues;
constexpr std::size_t kColumns = CTableWriter::kColumns;
using ColumnSizes = std::array<std::size_t, kColumns>;

// The rows of the table, written straight into a block that always has room for the longest row, and
// for the sixteen blanks that a fill writes at once; whole blocks go to the output. widths: each
// column's display width; bytes: its longest cell in bytes; usedValues: the value columns shown.
class CRows {
public:
    CRows(std::ostream& out, const ColumnSizes& widths, const ColumnSizes& bytes, std::uint32_t usedValues,
          const std::vector<std::string>& fileNames)
        : out_(out), widths_(widths), fileNames_(fileNames) {
        for (std::size_t c = 0; c < kColumns; ++c)
            shown_[c] = c < kFixed || (usedValues & (1U << (c - kFixed))) != 0;
        std::size_t longestRow = 1;
        for (std::size_t c = 0; c < kColumns; ++c)
            longestRow += widths[c] + bytes[c] + 2;
        block_.resize(kBlock + longestRow + kFill);
        to_ = lineStart_ = block_.data();
        for (const std::string& name : fileNames)
            fileWidths_.push_back(DisplayWidth(name));
    }

    // One cell of the row being written: left-aligned text columns, right-aligned numbers.
    void Cell(std::size_t column, const char* data, std::size_t size, std::size_t width) {
        if (!shown_[column])
            return;
        const std::size_t widest = widths_[column];
        const std::size_t padding = widest > width ? widest - width : 0;
        if (!firstCell_)
            blanks_ += 2;
        firstCell_ = false;
        const bool right = column == 1 || column >= kFixed;
        if (right)
            blanks_ += padding;
        if (size != 0) {
            for (; blanks_ > 0; blanks_ -= std::min(blanks_, kFill)) {
                std::memset(to_, ' ', kFill);
                to_ += std::min(blanks_, kFill);
            }
            std::memcpy(to_, data, size);
            to_ += size;
        }
        if (!right)
            blanks_ += padding;
    }

    void EndRow() {
        blanks_ = 0;
        while (to_ > lineStart_ && to_[-1] == ' ')
            --to_;
        *to_++ = '\n';
        if (to_ >= block_.data() + kBlock) {
            out_.write(block_.data(), to_ - block_.data());
            to_ = block_.data();
        }
        lineStart_ = to_;
        firstCell_ = true;
    }

    void Headings() {
        for (std::size_t c = 0; c < kColumns; ++c)
            Cell(c, kHeadings[c], std::strlen(kHeadings[c]), DisplayWidth(kHeadings[c]));
        EndRow();
    }

    // The next record of the spool as a row; false when the spool could not be read.
    bool Copy(CSpoolReader& spool) {
        std::uint32_t file = 0, line = 0;
        std::uint8_t kind = 0;
        if (!spool.Read(file) || !spool.Read(line) || !spool.Read(kind) || file >= fileNames_.size())
            return false;
        const std::string& name = fileNames_[file];
        Cell(0, name.data(), name.size(), fileWidths_[file]);
        char digits[16];
        const char* end = line == 0 ? digits : std::to_chars(digits, digits + sizeof digits, line).ptr;
        const auto lineSize = static_cast<std::size_t>(end - digits);
        Cell(1, digits, lineSize, lineSize);
        const char* kindName = RecordKindName(static_cast<RecordKind>(kind));
        const std::size_t kindSize = std::strlen(kindName);
        Cell(2, kindName, kindSize, kindSize);
        std::uint16_t mask = 0;
        if (!CopyCell(spool, 3) || !CopyCell(spool, 4) || !spool.Read(mask))
            return false;
        for (std::size_t v = 0; v < kValues; ++v) {
            if ((mask & (1U << v)) == 0)
                Cell(kFixed + v, "", 0, 0);
            else if (!CopyCell(spool, kFixed + v))
                return false;
        }
        EndRow();
        return true;
    }

    void Flush() { out_.write(block_.data(), to_ - block_.data()); }

private:
    static constexpr std::size_t kFill = 16;

    bool CopyCell(CSpoolReader& spool, std::size_t column) {
        std::uint32_t size = 0;
        std::uint32_t width = 0;
        if (!spool.Read(size) || !spool.Read(width))
            return false;
        const char* data = spool.Next(size);
        if (data == nullptr)
            return false;
        Cell(column, data, size, width);
        return true;
    }

    std::ostream& out_;
    const ColumnSizes& widths_;
    const std::vector<std::string>& fileNames_;
    std::array<bool, kColumns> shown_{};
    std::vector<std::size_t> fileWidths_;
    std::vector<char> block_;
    char* to_ = nullptr;
    char* lineStart_ = nullptr;
    bool firstCell_ = true;
    // Blanks before the next text of the row: the blanks at a row's end, most of them for the empty
    // cells of the columns that other records fill, are never written.
    std::size_t blanks_ = 0;
};

} // namespace

bool CTableWriter::Finish(std::ostream& out, const std::function<void(float)>& progress) {
    if (fd_ < 0)
        return false;
    Drain();
    if (error_ != 0)
        return false;
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        errorText_ = fmt::format("the table's spool file: cannot read: {}", std::strerror(errno));
        return false;
    }
    CRows rows(out, widths_, bytes_, usedValues_, fileNames_);
    rows.Headings();
    CSpoolReader spool(fd_);
    for (std::uint64_t r = 0; r < records_; ++r) {
        if (!rows.Copy(spool)) {
            errorText_ = fmt::format("the table's spool file: cannot read: {}",
                                     std::strerror(spool.Error() != 0 ? spool.Error() : EIO));
            return false;
        }
        if (progress && (r & 0x3FFF) == 0 && spooled_ > 0)
            progress(static_cast<float>(100.0 * static_cast<double>(spool.Consumed()) /
                                        static_cast<double>(spooled_)));
    }
    rows.Flush();
    if (progress)
        progress(100.0f);
    return true;
}

} // namespace cli
