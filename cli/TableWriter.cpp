#include "TableWriter.h"

#include "HostText.h"
#include "Output.h"
#include "OutputFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <unistd.h>

namespace cli {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;

const char* const kHeadings[] = {"File", "Line", "Kind", "Name", "Code", "X",  "Y", "Z", "SD",
                                 "HD",   "dH",   "Hz",   "V",    "th",   "ih", "T", "P"};

std::string TableValue(const ValueColumn& column, double value) {
    switch (column.style) {
    case ValueColumn::Length:
        return fmt::format("{:.3f}", value);
    case ValueColumn::Angle:
        return FormatDms(value);
    case ValueColumn::Air:
        return fmt::format("{:.1f}", value);
    }
    return fmt::format("{}", value);
}

// Reads the spool back in blocks.
class CSpoolReader {
public:
    explicit CSpoolReader(int fd) : fd_(fd), buffer_(kBlock) {}

    bool Read(void* data, std::size_t size) {
        auto* to = static_cast<char*>(data);
        while (size > 0) {
            if (begin_ == end_ && !Fill())
                return false;
            const std::size_t n = std::min(size, end_ - begin_);
            std::memcpy(to, buffer_.data() + begin_, n);
            begin_ += n;
            to += n;
            size -= n;
        }
        return true;
    }
    bool ReadText(std::string& text, std::size_t size) {
        text.resize(size);
        return Read(text.data(), size);
    }
    int Error() const { return error_; }
    std::uint64_t Consumed() const { return consumed_ - (end_ - begin_); }

private:
    bool Fill() {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO; // the spool ends only where its records end
                return false;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
            consumed_ += end_;
            return true;
        }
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
    buffer_.reserve(kBlock + kBlock / 4);
    for (std::size_t c = 0; c < kColumns; ++c)
        widths_[c] = DisplayWidth(kHeadings[c]);
    return true;
}

void CTableWriter::Put(const void* data, std::size_t size) {
    buffer_.append(static_cast<const char*>(data), size);
}

void CTableWriter::PutText(const std::string& text) {
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX));
    Put(&size, sizeof size);
    Put(text.data(), size);
}

void CTableWriter::Drain() {
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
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
    buffer_.clear();
}

void CTableWriter::Write(const Record& record, const std::string& fileName) {
    if (error_ != 0)
        return;
    if (record.file >= fileNames_.size()) {
        fileNames_.resize(record.file + 1);
        fileNames_[record.file] = fileName;
        Note(0, DisplayWidth(fileName));
    }
    const auto file = static_cast<std::uint32_t>(record.file);
    Put(&file, sizeof file);
    Put(&record.line, sizeof record.line);
    const auto kind = static_cast<std::uint8_t>(record.kind);
    Put(&kind, sizeof kind);
    if (record.line != 0) {
        char digits[16];
        Note(1, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, record.line).ptr -
                                         digits));
    }
    Note(2, DisplayWidth(RecordKindName(record.kind)));
    PutText(record.name);
    Note(3, DisplayWidth(record.name));
    PutText(record.code);
    Note(4, DisplayWidth(record.code));

    std::array<std::string, kValues> cells;
    std::uint16_t mask = 0;
    for (std::size_t v = 0; v < kValueColumns.size(); ++v) {
        const ValueColumn& column = kValueColumns[v];
        if (const auto& value = record.*column.member)
            cells[v] = TableValue(column, *value);
        else if (column.member == &Record::verticalAngle && record.noVerticalAngle)
            cells[v] = "none";
        else
            continue;
        mask = static_cast<std::uint16_t>(mask | (1U << v));
    }
    if (record.pressure) {
        cells[kValues - 1] = fmt::format("{:.1f}", *record.pressure);
        mask = static_cast<std::uint16_t>(mask | (1U << (kValues - 1)));
    }
    Put(&mask, sizeof mask);
    usedValues_ |= mask;
    for (std::size_t v = 0; v < kValues; ++v) {
        if ((mask & (1U << v)) == 0)
            continue;
        PutText(cells[v]);
        Note(kFixed + v, DisplayWidth(cells[v]));
    }
    ++records_;
    if (buffer_.size() >= kBlock)
        Drain();
}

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

    std::array<bool, kColumns> shown{};
    for (std::size_t c = 0; c < kColumns; ++c)
        shown[c] = c < kFixed || (usedValues_ & (1U << (c - kFixed))) != 0;
    std::array<bool, kColumns> right{};
    right[1] = true;
    for (std::size_t c = kFixed; c < kColumns; ++c)
        right[c] = true;

    std::string text;
    text.reserve(kBlock + kBlock / 4);
    std::array<std::string, kColumns> cells;
    auto writeRow = [&]() {
        const std::size_t start = text.size();
        bool first = true;
        for (std::size_t c = 0; c < kColumns; ++c) {
            if (!shown[c])
                continue;
            const std::size_t padding = widths_[c] - std::min(widths_[c], DisplayWidth(cells[c]));
            if (!first)
                text += "  ";
            first = false;
            if (right[c])
                text.append(padding, ' ');
            text += cells[c];
            if (!right[c])
                text.append(padding, ' ');
        }
        while (text.size() > start && text.back() == ' ')
            text.pop_back();
        text += '\n';
        if (text.size() >= kBlock) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    };
    for (std::size_t c = 0; c < kColumns; ++c)
        cells[c] = kHeadings[c];
    writeRow();

    CSpoolReader spool(fd_);
    for (std::uint64_t r = 0; r < records_; ++r) {
        std::uint32_t file = 0, line = 0, size = 0;
        std::uint8_t kind = 0;
        std::uint16_t mask = 0;
        bool ok = spool.Read(&file, sizeof file) && spool.Read(&line, sizeof line) &&
                  spool.Read(&kind, sizeof kind) && spool.Read(&size, sizeof size) &&
                  spool.ReadText(cells[3], size) && spool.Read(&size, sizeof size) &&
                  spool.ReadText(cells[4], size) && spool.Read(&mask, sizeof mask);
        for (std::size_t v = 0; ok && v < kValues; ++v) {
            std::string& cell = cells[kFixed + v];
            if ((mask & (1U << v)) == 0)
                cell.clear();
            else
                ok = spool.Read(&size, sizeof size) && spool.ReadText(cell, size);
        }
        if (!ok || file >= fileNames_.size()) {
            errorText_ = fmt::format("the table's spool file: cannot read: {}",
                                     std::strerror(spool.Error() != 0 ? spool.Error() : EIO));
            return false;
        }
        cells[0] = fileNames_[file];
        cells[1] = line == 0 ? std::string() : std::to_string(line);
        cells[2] = RecordKindName(static_cast<RecordKind>(kind));
        writeRow();
        if (progress && (r & 0x3FFF) == 0 && spooled_ > 0)
            progress(static_cast<float>(100.0 * static_cast<double>(spool.Consumed()) /
                                        static_cast<double>(spooled_)));
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (progress)
        progress(100.0f);
    return true;
}

} // namespace cli
