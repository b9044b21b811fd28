// The settings one recording is imported with, each with where it came from, and the hint for a file
// that gave nothing.
#pragma once

#include "cli/input/Detect.h"
#include <elta-import/Settings.h>

#include <array>
#include <cstddef>
#include <string>

namespace cli {

// The settings keys, in the order of the module's page rows (row id = index).
enum SettingKey : std::size_t {
    kDeviceType,
    kPointStart,
    kPointLen,
    kCodeStart,
    kCodeLen,
    kStandardHeader,
    kSettingCount
};
extern const std::array<const char*, kSettingCount> kSettingNames; // "DeviceType", ...

enum class Source { CommandLine, Header, Columns, Content, Saved, Default };

// What the command line and the settings file give, before a file is looked at.
struct BaseSettings {
    std::array<int, kSettingCount> values{};       // the plug-in's, with their defaults (SaveSettings)
    std::array<bool, kSettingCount> commandLine{}; // given as an option of this run
    std::array<bool, kSettingCount> saved{};       // held by the settings file
    bool deviceAuto = true;                        // no --device, or --device auto
};

struct FileSettings {
    std::array<int, kSettingCount> values{};
    Source device = Source::Default, name = Source::Default, code = Source::Default, header = Source::Default;
    bool DeviceHasPositions() const { return values[kDeviceType] == kRec500 || values[kDeviceType] == kM5; }
};

// Command line, then the file's header, then the columns of its texts, then the settings file, then
// the defaults; the instrument from the content unless --device names one.
FileSettings ChooseSettings(const BaseSettings& base, const FileLook& look);

// Whether the choice needs the file looked at.
bool NeedsLook(const BaseSettings& base);

// "REC500 (detected), name 17-19, code 20-24 (from the columns)"
std::string DescribeSettings(const FileSettings& settings);

// Hands the module the settings of one file.
class CFileSettingsReader final : public Plugin::ISettingsReader {
public:
    explicit CFileSettingsReader(const FileSettings& settings) : settings_(settings) {}
    int ReadInt(const Plugin::WChar* key, int defaultValue) override;

private:
    const FileSettings& settings_;
};

struct ImportCounts {
    std::size_t records = 0;       // stations, points and observations (not a record of values)
    std::size_t unknownFormat = 0; // lines refused as an unknown format
};

// True when the file gave no record, or most of its lines were refused as an unknown format, or most
// of them read as another type than the one it was imported as.
bool NeedsHint(const FileLook& look, const FileSettings& settings, const ImportCounts& counts);
// One line on what the file looks like and what to try; for a file that needs a hint.
std::string Hint(const FileLook& look, const FileSettings& settings, const ImportCounts& counts);

} // namespace cli
