#include "cli/output/CsvWriter.h"

#include "cli/output/NumberText.h"
#include "cli/output/Output.h"

#include <cstring>

namespace cli {

namespace {

// The most room a text takes as a field: quoted, every character a doubled quote.
std::size_t FieldRoom(const std::string& text) { return 2 * text.size() + 2; }

bool IsSpecial(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

// A text as a field: quoted, its quotes doubled, when it holds a comma, a quote or a line break.
char* WriteField(char* out, const std::string& text) {
    // Copied as it is checked: names and codes are short and rarely need quotes.
    char* p = out;
    for (const char c : text) {
        if (IsSpecial(c)) {
            p = out;
            *p++ = '"';
            for (const char d : text) {
                if (d == '"')
                    *p++ = '"';
                *p++ = d;
            }
            *p++ = '"';
            return p;
        }
        *p++ = c;
    }
    return p;
}

// A value's cell after its separator: empty when the record has no value.
char* WriteValue(char* out, const std::optional<double>& value) {
    *out++ = ',';
    return value ? WriteShortest(out, *value) : out;
}

// The kinds' names, in the order of RecordKind, each in 16 bytes so that one copy of a fixed length
// writes any of them.
struct KindField {
    char text[16];
    std::size_t size;
};
constexpr KindField kKindFields[] = {{"station", 7}, {"point", 5}, {"observation", 11}, {"values", 6}};
static_assert(static_cast<int>(RecordKind::Values) == 3, "one name per kind, in order");

} // namespace

CCsvWriter::CCsvWriter(std::ostream& out)
    // The block is written before it is read: not filled with zeros first, as make_unique would.
    : out_(out), block_(new char[kBlock + kBlock / 4]), capacity_(kBlock + kBlock / 4) {
    std::string header = "file,line,kind,name,code";
    for (const ValueColumn& column : kValueColumns) {
        header += ',';
        header += column.csv;
        if (column.member == &Record::verticalAngle)
            header += ",no_vertical_angle";
    }
    header += ",pressure\r\n";
    Append(header.data(), header.size());
}

CCsvWriter::~CCsvWriter() = default;

void CCsvWriter::Write(const Record& record, const std::string& fileName) {
    // The file's field is the same in all its rows.
    if (record.file != fieldFile_ || fileFieldSize_ == 0) {
        fieldFile_ = record.file;
        fileField_.assign((FieldRoom(fileName) + 15) / 16 * 16, '\0');
        fileFieldSize_ =
            static_cast<std::size_t>(WriteField(fileField_.data(), fileName) - fileField_.data());
    }
    // The line, the kind, the numbers and the separators: at most this much besides the texts.
    constexpr std::size_t kRowRoom = 64 + (kValueColumns.size() + 1) * (kMaxShortestChars + 1) + 8;
    char* const start = Room(fileField_.size() + FieldRoom(record.name) + FieldRoom(record.code) + kRowRoom);
    char* out = start;
    // In copies of a fixed length, which are a few moves, rather than a call for a copy of any length.
    for (std::size_t at = 0; at < fileFieldSize_; at += 16)
        std::memcpy(out + at, fileField_.data() + at, 16);
    out += fileFieldSize_;
    *out++ = ',';
    if (record.line != 0)
        out = WriteCount(out, record.line);
    *out++ = ',';
    const KindField& kind = kKindFields[static_cast<std::size_t>(record.kind)];
    std::memcpy(out, kind.text, sizeof kind.text);
    out += kind.size;
    *out++ = ',';
    out = WriteField(out, record.name);
    *out++ = ',';
    out = WriteField(out, record.code);
    // The columns of kValueColumns, in its order, one by one: a row has mostly empty cells, and going
    // through the table cost more than they do.
    out = WriteValue(out, record.x);
    out = WriteValue(out, record.y);
    out = WriteValue(out, record.z);
    out = WriteValue(out, record.slopeDistance);
    out = WriteValue(out, record.horizontalDistance);
    out = WriteValue(out, record.heightDifference);
    out = WriteValue(out, record.horizontalAngle);
    out = WriteValue(out, record.verticalAngle);
    *out++ = ',';
    if (record.noVerticalAngle)
        *out++ = '1';
    out = WriteValue(out, record.targetHeight);
    out = WriteValue(out, record.instrumentHeight);
    out = WriteValue(out, record.temperature);
    out = WriteValue(out, record.pressure);
    *out++ = '\r';
    *out++ = '\n';
    used_ += static_cast<std::size_t>(out - start);
    if (used_ >= kBlock)
        WriteBlock();
}

// The file grows by whole megabytes at offsets that are multiples of one, which the kernel keeps in
// large pages of its cache: a tenth less of its time than writes of any length. What the last row put
// beyond them moves to the front.
void CCsvWriter::WriteBlock() {
    const std::size_t whole = used_ / kBlock * kBlock;
    out_.write(block_.get(), static_cast<std::streamsize>(whole));
    used_ -= whole;
    std::memmove(block_.get(), block_.get() + whole, used_);
}

void CCsvWriter::Flush() {
    out_.write(block_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
}

char* CCsvWriter::MakeRoom(std::size_t bytes) {
    Flush();
    // A row with texts longer than the block gets a block of its own size.
    if (capacity_ < bytes) {
        block_.reset(new char[bytes]);
        capacity_ = bytes;
    }
    return block_.get();
}

void CCsvWriter::Append(const char* text, std::size_t size) {
    std::memcpy(Room(size), text, size);
    used_ += size;
}

} // namespace cli
