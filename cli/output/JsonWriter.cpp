/*
 * Builds a JSON document by hand as text in buffer_, which goes out to the stream in blocks. The
 * constructor opens the record list, each Write adds one object to it, and Finish closes it and
 * adds the messages and files, so Finish comes once and last. Separators go before an element, not
 * after it, so no step has to know whether another element follows.
 */
#include "cli/output/JsonWriter.h"

#include "cli/convert/MessageText.h"
#include "cli/output/NumberText.h"
#include "hostkit/Text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace cli {

CJsonWriter::CJsonWriter(std::ostream& out, const RunInfo& info) : out_(out) {
    // The size is tested only after a whole element, so the text runs past kBlock by up to one
    // element; the extra quarter takes that without a reallocation.
    buffer_.reserve(kBlock + kBlock / 4);
    buffer_ += "{\n  \"module\": {\"name\": ";
    AppendString(info.moduleName);
    buffer_ += ", \"id\": ";
    AppendString(info.moduleId);
    buffer_ += "},\n  \"units\": {\"length\": \"m\", \"angle\": \"degree\", \"pressure\": \"hPa\", "
               "\"temperature\": \"°C\"},\n  \"records\": [";
}

void CJsonWriter::Write(const Record& record, const std::string& fileName) {
    buffer_ += firstRecord_ ? "\n    {\"file\": " : ",\n    {\"file\": ";
    firstRecord_ = false;
    // fieldFile_ starts at 0, which is also a valid file index, so the empty test tells a field
    // never filled from the first file's. A filled one holds at least its two quotes.
    if (record.file != fieldFile_ || fileField_.empty()) {
        fieldFile_ = record.file;
        // AppendString writes only to buffer_, so the pending text waits in fileField_ while the
        // name is quoted; the second swap puts both in place. The clear between them drops the
        // previous file's name.
        buffer_.swap(fileField_);
        buffer_.clear();
        AppendString(fileName);
        buffer_.swap(fileField_);
    }
    buffer_ += fileField_;
    buffer_ += ", \"line\": ";
    AppendLine(record.line);
    buffer_ += ", \"kind\": \"";
    buffer_ += RecordKindName(record.kind);
    buffer_ += "\", \"name\": ";
    AppendString(record.name);
    buffer_ += ", \"code\": ";
    if (record.hasCode)
        AppendString(record.code);
    else
        buffer_ += "null";
    // An absent value leaves its key out altogether; null appears only for a value that is present
    // but not finite.
    for (const ValueColumn& column : kValueColumns) {
        if (const auto& value = record.*column.member) {
            buffer_ += ", \"";
            buffer_ += column.csv;
            buffer_ += "\": ";
            AppendNumber(*value);
        }
        // Outside the test above, so the flag is written where "v" would stand even when the
        // record has no vertical angle.
        if (column.member == &Record::verticalAngle && record.noVerticalAngle)
            buffer_ += ", \"no_vertical_angle\": true";
    }
    if (record.pressure) {
        buffer_ += ", \"pressure\": ";
        AppendNumber(*record.pressure);
    }
    buffer_ += '}';
    FlushIfFull();
}

void CJsonWriter::Finish(const CRecordTarget& target) {
    const auto& files = target.Files();
    // With no records the bracket closes on the same line, giving "records": [].
    buffer_ += firstRecord_ ? "],\n  \"messages\": [" : "\n  ],\n  \"messages\": [";
    bool first = true;
    for (const Message& message : target.Messages()) {
        buffer_ += first ? "\n    {\"file\": " : ",\n    {\"file\": ";
        first = false;
        AppendString(files[message.file].name);
        buffer_ += ", \"line\": ";
        AppendLine(message.line);
        // text as standard error shows it, in the user's language; module_text as the module gave it.
        buffer_ += ", \"text\": ";
        AppendString(ShownText(message.text));
        buffer_ += ", \"module_text\": ";
        AppendString(message.text);
        buffer_ += '}';
        FlushIfFull();
    }
    buffer_ += first ? "],\n  \"files\": [" : "\n  ],\n  \"files\": [";
    first = true;
    for (const FileResult& file : files) {
        buffer_ += first ? "\n    {\"name\": " : ",\n    {\"name\": ";
        first = false;
        AppendString(file.name);
        buffer_ += file.read ? ", \"read\": true, \"error\": " : ", \"read\": false, \"error\": ";
        if (file.error.empty())
            buffer_ += "null";
        else
            AppendString(file.error);
        // The doubled braces at the end give the one that closes the object: 3 records and 0
        // messages end in "records": 3, "messages": 0}.
        buffer_ += fmt::format(", \"records\": {}, \"messages\": {}}}", file.records, file.messages);
    }
    buffer_ += first ? "]\n}\n" : "\n  ]\n}\n";
    // The file list is not flushed on its way, so this write carries all of it with whatever the
    // last block left.
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

// JSON text is UTF-8: a byte that is not part of valid UTF-8 (a file name can hold any) becomes
// U+FFFD.
void CJsonWriter::AppendString(std::string_view text) {
    buffer_ += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Unsigned, as a plain char may be negative from 0x80 on and would then pass for a control
        // character.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            const std::size_t start = i;
            while (i < text.size()) {
                const auto next = static_cast<unsigned char>(text[i]);
                if (next < 0x20 || next >= 0x80 || next == '"' || next == '\\')
                    break;
                ++i;
            }
            // A run of plain ASCII goes over in one append instead of byte by byte.
            buffer_.append(text.data() + start, i - start);
            continue;
        }
        if (c == '"' || c == '\\') {
            buffer_ += '\\';
            buffer_ += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            switch (c) {
            case '\n':
                buffer_ += "\\n";
                break;
            case '\r':
                buffer_ += "\\r";
                break;
            case '\t':
                buffer_ += "\\t";
                break;
            default:
                buffer_ += fmt::format("\\u{:04x}", c);
            }
            ++i;
        } else if (const std::size_t length = hostkit::Utf8SequenceLength(text, i); length != 0) {
            buffer_.append(text.data() + i, length);
            i += length;
        } else {
            // Only one byte is passed over, so the scan picks up again at the next one and a valid
            // sequence after a bad byte is kept.
            buffer_ += "\xEF\xBF\xBD";
            ++i;
        }
    }
    buffer_ += '"';
}

// The shortest text that reads back as the same double; JSON has no infinity or NaN.
void CJsonWriter::AppendNumber(double value) {
    if (!std::isfinite(value)) {
        buffer_ += "null";
        return;
    }
    char text[kMaxShortestChars];
    buffer_.append(text, WriteShortest(text, value));
}

void CJsonWriter::AppendLine(std::uint32_t line) {
    if (line == 0) {
        buffer_ += "null";
        return;
    }
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, line).ptr;
    buffer_.append(digits, end);
}

void CJsonWriter::FlushIfFull() {
    if (buffer_.size() < kBlock)
        return;
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

} // namespace cli
