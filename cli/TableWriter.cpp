/*
 * Prints records as a table of aligned columns, whose widths are known only after the last record.
 * Write therefore measures the cells and packs the record into a memory block, which Drain empties
 * into a spool file; Finish reads the spool back and lays out the rows with the final widths. Open
 * comes first and Finish after the last Write. The packing order in Write and the reading order in
 * Finish have to stay the same. A failed spool write is kept in error_ and turns later calls of
 * Write into no-ops.
 */
#include "TableWriter.h"

#include "HostText.h"
#include "NumberText.h"
#include "Output.h"
#include "OutputFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace cli {

namespace {

// Fill level at which the writer drains and the output block is flushed, and the first size of the
// read buffer: 1 MiB.
constexpr std::size_t kBlock = std::size_t{1} << 20;

// The position here is the column number used throughout: the fixed columns File to Code first,
// then the values in the order of their mask bits, pressure last.
const char* const kHeadings[] = {"File", "Line", "Kind", "Name", "Code", "X",  "Y", "Z", "SD",
                                 "HD",   "dH",   "Hz",   "V",    "th",   "ih", "T", "P"};

// Display width of a UTF-8 text: the bytes that start a character.
std::size_t Width(const char* text, std::size_t size) { return DisplayWidth(std::string_view(text, size)); }

// Reads the spool back in blocks; each piece asked for is handed over in one piece.
class CSpoolReader {
public:
    explicit CSpoolReader(int fd) : fd_(fd), buffer_(kBlock) {}

    // size bytes in a row, valid until the next call; nullptr when the spool ends before them.
    const char* Next(std::size_t size) {
        // A refill moves the unread bytes and may reallocate the buffer, which ends the life of
        // pointers handed out before.
        if (end_ - begin_ < size && !Fill(size))
            return nullptr;
        const char* data = buffer_.data() + begin_;
        begin_ += size;
        return data;
    }
    template <class T> bool Read(T& value) {
        // The spool packs its values without padding, so they are copied out rather than read in
        // place, where they could be misaligned.
        const char* data = Next(sizeof value);
        if (data != nullptr)
            std::memcpy(&value, data, sizeof value);
        return data != nullptr;
    }
    int Error() const { return error_; }
    // Bytes handed out, not bytes read: with 1000 read and 200 of them still waiting in the buffer
    // this gives 800.
    std::uint64_t Consumed() const { return consumed_ - (end_ - begin_); }

private:
    // Makes at least size unread bytes available from begin_ on. The unread rest goes to the
    // front, the buffer grows if one piece is larger than all of it, and read() is asked for as
    // much as fits, so that many small pieces share one system call.
    bool Fill(std::size_t size) {
        const std::size_t kept = end_ - begin_;
        std::memmove(buffer_.data(), buffer_.data() + begin_, kept);
        begin_ = 0;
        end_ = kept;
        if (buffer_.size() < size)
            buffer_.resize(size);
        while (end_ < size) {
            const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
            // A signal interrupted the read before it delivered data; it is simply repeated.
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
    // The unread bytes are those from begin_ up to, but not including, end_.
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
    // The extra quarter leaves room behind the drain mark: with the block just under 1 MiB, a
    // record of up to 256 KiB still fits without an early drain or a larger block.
    block_.resize(kBlock + kBlock / 4);
    for (std::size_t c = 0; c < kColumns; ++c) {
        // A column starts as wide as its heading, so short values cannot make it narrower. widths_
        // counts characters for the alignment, bytes_ counts bytes for the size of the row buffer.
        widths_[c] = DisplayWidth(kHeadings[c]);
        bytes_[c] = std::strlen(kHeadings[c]);
    }
    bytes_[1] = 10; // the digits of a line number
    return true;
}

namespace {

// Copies the bytes because the target is seldom aligned for T, and returns the place for the next
// item.
template <class T> char* Store(char* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

} // namespace

// Completes a cell whose text already stands behind the space for its head: the head holds the
// byte count, then the display width. Text known to be ASCII skips the character count, as both
// numbers are equal there; "5°" has 3 bytes but width 2. Returns the end of the cell, where the
// next one starts.
char* CTableWriter::EndCell(char* at, char* end, std::size_t column, bool ascii) {
    const char* const text = at + kCellHead;
    const auto size = static_cast<std::uint32_t>(end - text);
    const auto width = ascii ? size : static_cast<std::uint32_t>(Width(text, size));
    const std::uint32_t head[2] = {size, width};
    std::memcpy(at, head, sizeof head);
    NoteCell(column, size, width);
    return end;
}

char* CTableWriter::PutText(char* at, const std::string& text, std::size_t column) {
    // A cell's length has 32 bits; a longer name or code is cut there.
    const std::size_t size = std::min<std::size_t>(text.size(), UINT32_MAX);
    std::memcpy(at + kCellHead, text.data(), size);
    return EndCell(at, at + kCellHead + size, column, false);
}

// Writes the block to the spool, going on after partial writes. The block counts as empty
// afterwards even on failure; error_ then keeps later records out.
void CTableWriter::Drain() {
    const char* data = block_.data();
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
    // The first record of a file registers its name and measures it once. Records have to come in
    // file order: a skipped index gets an empty name, which a later record of that file would not
    // replace.
    if (record.file >= fileNames_.size()) {
        fileNames_.resize(record.file + 1);
        fileNames_[record.file] = fileName;
        Note(0, DisplayWidth(fileName));
        bytes_[0] = std::max(bytes_[0], fileName.size());
    }
    // The most this record takes: its head, name and code, and every value at its longest.
    const std::size_t most = sizeof(std::uint32_t) + sizeof record.line + 1 + sizeof(std::uint16_t) +
                             2 * kCellHead + record.name.size() + record.code.size() +
                             kValues * (kCellHead + std::max<std::size_t>(kMaxFixedChars, kMaxDmsChars));
    // Drains first and enlarges the block only for a record that does not fit even into an empty
    // one.
    if (block_.size() - used_ < most) {
        Drain();
        if (error_ != 0)
            return;
        if (block_.size() < most)
            block_.resize(most);
    }
    // Taken only now, because the resize above can move the block.
    char* to = block_.data() + used_;
    to = Store(to, static_cast<std::uint32_t>(record.file));
    to = Store(to, record.line);
    to = Store(to, static_cast<std::uint8_t>(record.kind));
    if (record.line != 0) {
        char digits[16];
        Note(1, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, record.line).ptr -
                                         digits));
    }
    const char* kindName = RecordKindName(record.kind);
    const std::size_t kindSize = std::strlen(kindName); // ASCII
    NoteCell(2, kindSize, kindSize);
    to = PutText(to, record.name, 3);
    to = PutText(to, record.code, 4);

    // Bit v says that value column v has a cell in the spool, and the mask goes before the cells
    // so that the reader knows which follow. A record with just the first two values has mask 3. A
    // vertical angle reported as absent also sets its bit, because it is shown as a word and not
    // as a blank.
    std::uint16_t mask = 0;
    for (std::size_t v = 0; v < kValueColumns.size(); ++v) {
        const ValueColumn& column = kValueColumns[v];
        if ((record.*column.member).has_value() ||
            (column.member == &Record::verticalAngle && record.noVerticalAngle))
            mask = static_cast<std::uint16_t>(mask | (1U << v));
    }
    if (record.pressure)
        mask = static_cast<std::uint16_t>(mask | (1U << (kValues - 1)));
    to = Store(to, mask);
    // Gathers the columns used by at least one record; Finish leaves the others out.
    usedValues_ |= mask;
    for (std::size_t v = 0; v < kValueColumns.size(); ++v) {
        const ValueColumn& column = kValueColumns[v];
        const auto& value = record.*column.member;
        if ((mask & (1U << v)) == 0)
            continue;
        // Fixed decimals are ASCII; an angle has its degree sign.
        char* const text = to + kCellHead;
        // A set bit without a value can only be the vertical angle reported as absent, written as
        // "none". Lengths get three decimals, so 12.5 becomes 12.500, and the other plain numbers
        // get one.
        const bool angle = value && column.style == ValueColumn::Angle;
        char* end = text;
        if (!value)
            end = std::copy_n("none", 4, text);
        else if (angle)
            end = WriteDms(text, *value);
        else
            end = WriteFixed(text, *value, column.style == ValueColumn::Length ? 3 : 1);
        to = EndCell(to, end, kFixed + v, !angle);
    }
    if (record.pressure)
        to = EndCell(to, WriteFixed(to + kCellHead, *record.pressure, 1), kColumns - 1, true);
    used_ = static_cast<std::size_t>(to - block_.data());
    ++records_;
    if (used_ >= kBlock)
        Drain();
}

bool CTableWriter::Finish(std::ostream& out, const std::function<void(float)>& progress) {
    if (fd_ < 0)
        return false;
    Drain();
    if (error_ != 0)
        return false;
    // Writing left the file position at the end of the spool, and the reader starts from the
    // current position.
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        errorText_ = fmt::format("the table's spool file: cannot read: {}", std::strerror(errno));
        return false;
    }

    std::array<bool, kColumns> shown{};
    for (std::size_t c = 0; c < kColumns; ++c)
        shown[c] = c < kFixed || (usedValues_ & (1U << (c - kFixed))) != 0;

    // Rows are written straight into a block that always has room for the longest row, and for the
    // sixteen blanks that a fill writes at once.
    constexpr std::size_t kFill = 16;
    // Upper bound for a row: each column's padding is at most its width, its text at most its
    // bytes, with two blanks between columns and one byte for the line end.
    std::size_t longestRow = 1;
    for (std::size_t c = 0; c < kColumns; ++c)
        longestRow += widths_[c] + bytes_[c] + 2;
    std::vector<char> block(kBlock + longestRow + kFill);
    // A row starts before this mark, so the whole reserve behind it is free for that row.
    char* const blockEnd = block.data() + kBlock;
    char* to = block.data();
    char* lineStart = to;
    bool firstCell = true;
    // Blanks before the next text of the row: the blanks at a row's end, most of them for the empty
    // cells of the columns that other records fill, are never written.
    std::size_t blanks = 0;
    // One cell of the row being written: left-aligned text columns, right-aligned numbers.
    const auto cell = [&](std::size_t column, const char* data, std::size_t size, std::size_t width) {
        if (!shown[column])
            return;
        // Padding is counted in characters while the copy below counts bytes, which keeps names
        // with multibyte letters aligned.
        const std::size_t padding = widths_[column] > width ? widths_[column] - width : 0;
        if (!firstCell)
            blanks += 2;
        firstCell = false;
        const bool right = column == 1 || column >= kFixed;
        if (right)
            blanks += padding;
        if (size != 0) {
            // Sets 16 blanks at a time but advances only by those needed: for 20 blanks it moves
            // on by 16, then by 4. The surplus is overwritten by what follows.
            for (; blanks > 0; blanks -= std::min(blanks, kFill)) {
                std::memset(to, ' ', kFill);
                to += std::min(blanks, kFill);
            }
            std::memcpy(to, data, size);
            to += size;
        }
        if (!right)
            blanks += padding;
    };
    const auto endRow = [&]() {
        blanks = 0;
        // Drops blanks that belong to the last text itself, such as a name ending in one;
        // lineStart keeps this from eating into the row before.
        while (to > lineStart && to[-1] == ' ')
            --to;
        *to++ = '\n';
        // Flushing happens between rows only, so the trimming above finds its whole row in the
        // block.
        if (to >= blockEnd) {
            out.write(block.data(), to - block.data());
            to = block.data();
        }
        lineStart = to;
        firstCell = true;
    };
    for (std::size_t c = 0; c < kColumns; ++c)
        cell(c, kHeadings[c], std::strlen(kHeadings[c]), std::strlen(kHeadings[c]));
    endRow();
    std::vector<std::size_t> fileWidths(fileNames_.size());
    for (std::size_t f = 0; f < fileNames_.size(); ++f)
        fileWidths[f] = DisplayWidth(fileNames_[f]);

    CSpoolReader spool(fd_);
    // Passes one spooled cell on to the row. The text is copied by cell() before the next read can
    // move it.
    const auto readCell = [&](std::size_t column) {
        std::uint32_t head[2] = {0, 0};
        if (!spool.Read(head))
            return false;
        const char* data = spool.Next(head[0]);
        if (data == nullptr)
            return false;
        cell(column, data, head[0], head[1]);
        return true;
    };
    for (std::uint64_t r = 0; r < records_; ++r) {
        std::uint32_t file = 0, line = 0;
        std::uint8_t kind = 0;
        // The index is checked before it is used on fileNames_; a number out of range counts as a
        // read error.
        bool ok = spool.Read(file) && spool.Read(line) && spool.Read(kind) && file < fileNames_.size();
        if (ok) {
            cell(0, fileNames_[file].data(), fileNames_[file].size(), fileWidths[file]);
            char digits[16];
            const char* end = line == 0 ? digits : std::to_chars(digits, digits + sizeof digits, line).ptr;
            cell(1, digits, static_cast<std::size_t>(end - digits), static_cast<std::size_t>(end - digits));
            const char* kindName = RecordKindName(static_cast<RecordKind>(kind));
            cell(2, kindName, std::strlen(kindName), std::strlen(kindName));
            ok = readCell(3) && readCell(4);
        }
        std::uint16_t mask = 0;
        ok = ok && spool.Read(mask);
        for (std::size_t v = 0; ok && v < kValues; ++v) {
            // A missing value still goes through cell(), so that its column keeps its place in the
            // row.
            if ((mask & (1U << v)) == 0)
                cell(kFixed + v, "", 0, 0);
            else
                ok = readCell(kFixed + v);
        }
        if (!ok) {
            // When the reader itself saw no error, the contents did not fit, which is reported as
            // EIO.
            errorText_ = fmt::format("the table's spool file: cannot read: {}",
                                     std::strerror(spool.Error() != 0 ? spool.Error() : EIO));
            return false;
        }
        endRow();
        // Reports at the first record and then after every 16384, measured in spool bytes because
        // records differ in length.
        if (progress && (r & 0x3FFF) == 0 && spooled_ > 0)
            progress(static_cast<float>(100.0 * static_cast<double>(spool.Consumed()) /
                                        static_cast<double>(spooled_)));
    }
    // The rows since the last flush.
    out.write(block.data(), to - block.data());
    if (progress)
        progress(100.0f);
    return true;
}

} // namespace cli
