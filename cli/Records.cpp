/*
 * Collects what the import module reports into a growing list of records, with the files and
 * messages they belong to. BeginFile has to come first, since messages, progress and records are
 * counted on the last file entry. A Begin call appends a record and makes it current, the setters
 * then fill it through Current(), and a change of file ends it.
 */
#include "Records.h"

#include "HostText.h"

namespace cli {

const char* RecordKindName(RecordKind kind) {
    switch (kind) {
    case RecordKind::Station:
        return "station";
    case RecordKind::CoordinatePoint:
        return "point";
    case RecordKind::Observation:
        return "observation";
    case RecordKind::Values:
        return "values";
    }
    return "values";
}

CRecordTarget::CRecordTarget() : factory_(MakeRef<CValueParserFactory>()) {}

void CRecordTarget::BeginFile(const std::string& displayName) {
    files_.push_back(FileResult{displayName, false, {}, 0, 0});
    current_.reset();
    currentLine_ = 0;
}

void CRecordTarget::EndFile(const std::string& error) {
    if (!files_.empty())
        files_.back().error = error;
}

Plugin::IValueParserFactory* CRecordTarget::GetValueParserFactory() {
    // The caller gets a reference of its own to release; factory_ keeps the first one.
    factory_->AddRef();
    return factory_.Get();
}

// The file name of the module is the one we passed; the name to show stays the command line's.
void CRecordTarget::SetCurrentFile(const Plugin::WChar*) {
    current_.reset();
    currentLine_ = 0;
}

void CRecordTarget::SetCurrentLine(std::uint32_t lineIndex) {
    currentLine_ = lineIndex == UINT32_MAX ? lineIndex : lineIndex + 1;
}

void CRecordTarget::ReportMessage(const Plugin::WChar* message) {
    messages_.push_back(Message{files_.size() - 1, currentLine_, ToUtf8(message)});
    ++files_.back().messages;
    if (onMessage)
        onMessage(messages_.back());
}

void CRecordTarget::ReportProgress(float percent) {
    // Every file the module opens ends with a progress of 100; an unopened file gets none.
    if (percent >= 100.0f)
        files_.back().read = true;
    if (onProgress)
        onProgress(files_.back().name, percent);
}

void CRecordTarget::Begin(RecordKind kind, const Plugin::WChar* name) {
    Record record;
    record.kind = kind;
    record.name = ToUtf8(name);
    record.file = files_.size() - 1;
    record.line = currentLine_;
    records_.push_back(std::move(record));
    // An index, not a pointer: records_ may move its elements when it grows.
    current_ = records_.size() - 1;
    ++files_.back().records;
}

// A value that arrives with no record begun opens a nameless Values record. The reference holds
// until the next record is added.
Record& CRecordTarget::Current() {
    if (!current_)
        Begin(RecordKind::Values, nullptr);
    return records_[*current_];
}

void CRecordTarget::BeginCoordinatePoint(const Plugin::WChar* name) {
    Begin(RecordKind::CoordinatePoint, name);
}
void CRecordTarget::BeginPoint(const Plugin::WChar* name) { Begin(RecordKind::Station, name); }
void CRecordTarget::BeginObservation(const Plugin::WChar* name) { Begin(RecordKind::Observation, name); }

void CRecordTarget::SetPointCode(const Plugin::WChar* code) { Current().code = ToUtf8(code); }

void CRecordTarget::SetVerticalAngle(double value) {
    Record& record = Current();
    record.verticalAngle = value;
    record.noVerticalAngle = false;
}

void CRecordTarget::SetHasVerticalAngle(bool has) {
    Record& record = Current();
    record.noVerticalAngle = !has;
    if (!has)
        record.verticalAngle.reset();
}

} // namespace cli
