// What a recording looks like, read from its content before the module imports it: the instrument
// that wrote it, where names and codes stand in its point-identification texts, and whether its M5
// stations can begin without the standard-header option. Never from the file's name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The module's DeviceType values.
enum DeviceType : int { kR4 = 0, kR5 = 1, kRec500 = 2, kM5 = 3 };

// "R4", "R5", "REC500", "M5"; "type N" for a value outside them.
std::string DeviceName(int deviceType);
// "r4", "r5", "rec500", "m5" for --device; empty for a value outside them.
const char* DeviceOption(int deviceType);

// Positions on a point-identification text, from 1, as the settings hold them.
struct Span {
    int start = 0;
    int length = 0;
    bool operator==(const Span& other) const { return start == other.start && length == other.length; }
};

struct FileLook {
    bool opened = false;
    std::size_t lines = 0;      // lines that are not blank
    std::size_t tagged[4] = {}; // lines that read as each DeviceType (index = DeviceType)
    std::optional<int> device;  // the type most lines read as, when any does

    // REC500 and M5 only, for the device found.
    std::optional<Span> headerName, headerCode; // M5 header fields 21 and 22
    std::optional<Span> columnName, columnCode; // from the columns of the texts
    std::size_t pointTexts = 0;                 // point-identification texts looked at

    // M5 only.
    bool stationText = false;    // a "STAT." text
    bool stationMarker = false;  // a point line ending in the marker 'O'
    bool coordinateLine = false; // a point line with X/N and Y/E fields

    // A station can begin only with the standard-header option on.
    bool NeedsStandardHeader() const { return !stationText && !stationMarker && coordinateLine; }
};

// Looks at a file line by line. The columns are found from the first kMaxTexts point-identification
// texts, so that a long file costs little memory; the counts cover every line.
class CLooker {
public:
    static constexpr std::size_t kMaxTexts = 20000;

    CLooker();
    // One line, with or without its line end.
    void Add(std::string_view line);
    FileLook Finish();

private:
    FileLook look_;
    FileLook m5Look_; // what the M5 lines show, used when the file is M5
    std::vector<std::string> m5Texts_;
    std::vector<std::string> rec500TextList_;
    std::size_t rec500Texts_ = 0;
};

// Reads the file's lines and looks at them; not opened when it cannot be read.
FileLook LookAtFile(const std::string& path);
FileLook LookAtLines(const std::vector<std::string>& lines);

// The name and code columns of point-identification texts (positions from 1): the texts hold two
// fields, side by side or with blanks between them; the boundary between them is where most texts
// allow it, and the field with more distinct values (then fewer repeats) is the name. Nothing when the texts
// hold no field; only a name when they show no boundary.
struct Columns {
    std::optional<Span> name, code;
};
Columns FindColumns(const std::vector<std::string>& texts);

} // namespace cli
