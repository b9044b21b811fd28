/*
 * Builds records, messages and per-file results from the module's calls. BeginFile must come
 * first, because the calls that follow use the last entry of files_. A Begin call closes the open
 * record and starts another, the setters fill the open one through Current(), and Complete hands
 * it to onRecord or keeps it in records_. currentLine_ is the state they share: it stamps records
 * and messages and shows whether a height came late.
 */
#include "cli/convert/Records.h"

#include "cli/convert/HostText.h"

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

// Resets field by field, so a new field of Record must be added here, or its value would carry
// over into the next record.
void Record::Clear() {
    kind = RecordKind::Values;
    name.clear();
    file = 0;
    line = 0;
    code.clear();
    hasCode = false;
    pointRecord = false;
    targetHeightLater = false;
    instrumentHeightLater = false;
    x.reset();
    y.reset();
    z.reset();
    slopeDistance.reset();
    horizontalDistance.reset();
    heightDifference.reset();
    horizontalAngle.reset();
    verticalAngle.reset();
    noVerticalAngle = false;
    targetHeight.reset();
    instrumentHeight.reset();
    temperature.reset();
    pressure.reset();
}

CRecordTarget::CRecordTarget() : factory_(MakeRef<CValueParserFactory>()) {}

void CRecordTarget::BeginFile(const std::string& displayName) {
    // The last record of the file before is handed on while that file is still the last in files_.
    Complete();
    files_.push_back(FileResult{displayName, false, {}, 0, 0, 0});
    currentLine_ = 0;
}

void CRecordTarget::EndFile(const std::string& error) {
    Complete();
    if (!files_.empty())
        files_.back().error = error;
}

// The added reference is the caller's to release; the target keeps its own.
Plugin::IValueParserFactory* CRecordTarget::GetValueParserFactory() {
    factory_->AddRef();
    return factory_.Get();
}

// The file name of the module is the one we passed; the name to show stays the command line's.
void CRecordTarget::SetCurrentFile(const Plugin::WChar*) {
    Complete();
    currentLine_ = 0;
}

void CRecordTarget::SetCurrentLine(std::uint32_t lineIndex) {
    currentLine_ = lineIndex == UINT32_MAX ? lineIndex : lineIndex + 1;
}

// A message leaves the open record open. It is stored before the callback runs, and the reference
// passed on may not outlast the next message.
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

// Complete must come before Clear, which would wipe a record not yet handed on.
void CRecordTarget::Begin(RecordKind kind, const Plugin::WChar* name) {
    Complete();
    current_.Clear();
    current_.kind = kind;
    AssignUtf8(current_.name, name);
    current_.file = files_.size() - 1;
    current_.line = currentLine_;
    hasCurrent_ = true;
    ++recordCount_;
    ++files_.back().records;
    if (kind == RecordKind::Values)
        ++files_.back().valueRecords;
}

// A value with no record open starts a nameless one of kind Values, which also counts in the
// file's records.
Record& CRecordTarget::Current() {
    if (!hasCurrent_)
        Begin(RecordKind::Values, nullptr);
    return current_;
}

void CRecordTarget::Complete() {
    if (!hasCurrent_)
        return;
    // Cleared before the hand-over, so the same record cannot go out twice. After the move
    // current_ has unspecified content until Begin clears it.
    hasCurrent_ = false;
    if (onRecord)
        onRecord(current_);
    else
        records_.push_back(std::move(current_));
}

void CRecordTarget::BeginCoordinatePoint(const Plugin::WChar* name) {
    Begin(RecordKind::CoordinatePoint, name);
}
void CRecordTarget::BeginPoint(const Plugin::WChar* name) {
    Begin(pointKind, name);
    current_.pointRecord = true;
}
void CRecordTarget::BeginObservation(const Plugin::WChar* name) { Begin(RecordKind::Observation, name); }

void CRecordTarget::SetPointCode(const Plugin::WChar* code) {
    Record& record = Current();
    AssignUtf8(record.code, code);
    record.hasCode = true;
}

void CRecordTarget::SetTargetHeight(double value) {
    Record& record = Current();
    record.targetHeight = value;
    record.targetHeightLater = currentLine_ != record.line;
}

void CRecordTarget::SetInstrumentHeight(double value) {
    Record& record = Current();
    record.instrumentHeight = value;
    record.instrumentHeightLater = currentLine_ != record.line;
}

void CRecordTarget::SetVerticalAngle(double value) {
    Record& record = Current();
    record.verticalAngle = value;
    record.noVerticalAngle = false;
}

// The last call wins: false drops an angle already set, while true only lifts the mark and gives
// no value.
void CRecordTarget::SetHasVerticalAngle(bool has) {
    Record& record = Current();
    record.noVerticalAngle = !has;
    if (!has)
        record.verticalAngle.reset();
}

} // namespace cli
