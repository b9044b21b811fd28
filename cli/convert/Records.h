// The import target of elta-import: turns the module's calls into records and messages.
#pragma once

#include "cli/convert/HostText.h"
#include "cli/convert/ValueParsers.h"
#include "hostkit/Reserved.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class RecordKind : std::uint8_t {
    Station,         // BeginPoint of M5
    CoordinatePoint, // BeginCoordinatePoint; BeginPoint of R4, R5 and REC500
    Observation,     // BeginObservation
    Values,          // values that came before any record of the file
};

const char* RecordKindName(RecordKind kind);

// One record; every value in metres, degrees, hPa or °C, as the value parsers gave it.
struct Record {
    RecordKind kind = RecordKind::Values;
    std::string name;
    std::size_t file = 0;   // index into the file list
    std::uint32_t line = 0; // 1-based; 0 when the module named no line
    std::string code;
    bool hasCode = false;     // SetPointCode came, possibly with an empty code
    bool pointRecord = false; // begun by BeginPoint, the module's point record, whatever kind it shows as
    // The height came on a line after the record's own: it was recorded after this record's
    // measurement and applies to the records that follow, not to this one.
    bool targetHeightLater = false, instrumentHeightLater = false;
    std::optional<double> x, y, z;
    std::optional<double> slopeDistance, horizontalDistance, heightDifference;
    std::optional<double> horizontalAngle, verticalAngle;
    bool noVerticalAngle = false;
    std::optional<double> targetHeight, instrumentHeight;
    std::optional<double> temperature, pressure;

    // Empties the record for reuse; its texts keep their buffers.
    void Clear();
};

struct Message {
    std::size_t file = 0;
    std::uint32_t line = 0; // 1-based; 0 when no line was current
    std::string text;
};

struct FileResult {
    std::string name;  // as given on the command line
    bool read = false; // the module opened it and went through its lines
    std::string error; // what ended its import early, if anything did
    std::size_t records = 0;
    std::size_t valueRecords = 0; // of records: values that came before any record
    std::size_t messages = 0;
};

// Receives one file per ImportFiles call. Messages and progress are passed on at once through the
// callbacks. A record is complete when the next one begins or its file ends: then it goes to onRecord
// if that is set, else it is kept for the output at the end of the run.
class CRecordTarget final : public hostkit::CImportTargetBase {
public:
    std::function<void(const Message&)> onMessage;
    std::function<void(const std::string& file, float percent)> onProgress;
    std::function<void(const Record&)> onRecord;
    // What BeginPoint begins in the file being imported: a station in M5, a coordinate point in the
    // other formats.
    RecordKind pointKind = RecordKind::CoordinatePoint;

    CRecordTarget();
    CRecordTarget(const CRecordTarget&) = delete;
    CRecordTarget& operator=(const CRecordTarget&) = delete;

    // Starts a file under the name to show; then hand this target to ImportFiles.
    void BeginFile(const std::string& displayName);
    // Ends the file; error is what ended its import early, empty when it returned normally.
    void EndFile(const std::string& error);

    // The records kept (none when onRecord takes them); complete after EndFile.
    const std::vector<Record>& Records() const { return records_; }
    // Records begun so far, kept or not.
    std::size_t RecordCount() const { return recordCount_; }
    const std::vector<Message>& Messages() const { return messages_; }
    const std::vector<FileResult>& Files() const { return files_; }
    // 1-based line the module named last for the current file (0 if none).
    std::uint32_t CurrentLine() const { return currentLine_; }

    Plugin::IValueParserFactory* GetValueParserFactory() override;
    void SetCurrentFile(const Plugin::WChar* fileName) override;
    void SetCurrentLine(std::uint32_t lineIndex) override;
    void ReportMessage(const Plugin::WChar* message) override;
    void ReportProgress(float percent) override;
    void BeginCoordinatePoint(const Plugin::WChar* name) override;
    void SetX(double value) override { Current().x = value; }
    void SetY(double value) override { Current().y = value; }
    void SetZ(double value) override { Current().z = value; }
    void SetPointCode(const Plugin::WChar* code) override;
    void BeginPoint(const Plugin::WChar* name) override;
    void SetInstrumentHeight(double value) override;
    void BeginObservation(const Plugin::WChar* name) override;
    void SetPressure(double value) override { Current().pressure = value; }
    void SetTemperature(double value) override { Current().temperature = value; }
    void SetVerticalAngle(double value) override;
    void SetHorizontalAngle(double value) override { Current().horizontalAngle = value; }
    void SetTargetHeight(double value) override;
    void SetSlopeDistance(double value) override { Current().slopeDistance = value; }
    void SetHasVerticalAngle(bool has) override;
    void SetHorizontalDistance(double value) override { Current().horizontalDistance = value; }
    void SetHeightDifference(double value) override { Current().heightDifference = value; }

private:
    void Begin(RecordKind kind, const Plugin::WChar* name);
    // The record begun last in this file, or a record of values made for what comes before one.
    Record& Current();
    // Hands the record begun last on; values that follow start a record of their own.
    void Complete();

    CRef<CValueParserFactory> factory_;
    std::vector<Record> records_;
    std::vector<Message> messages_;
    std::vector<FileResult> files_;
    Record current_; // the record begun last in the current file, while hasCurrent_
    bool hasCurrent_ = false;
    std::size_t recordCount_ = 0;
    std::uint32_t currentLine_ = 0;
};

} // namespace cli
