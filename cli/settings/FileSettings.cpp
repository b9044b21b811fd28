/*
 * Decides which import settings apply to a file and explains the choice to the user.
 * ChooseSettings merges the base settings with what a look at the file found and records a Source
 * for each decision; DescribeSettings turns values and sources into one line of text.
 * CFileSettingsReader then answers the importer's queries from the chosen values. After the
 * import, NeedsHint judges from the counts whether the result looks wrong, and Hint words the
 * advice.
 */
#include "cli/settings/FileSettings.h"

#include "cli/convert/HostText.h"

#include <fmt/format.h>

namespace cli {

// The order must follow the SettingKey indices: ReadInt uses the position of a name here as the
// index into the values.
const std::array<const char*, kSettingCount> kSettingNames = {"DeviceType", "PointStart", "PointLen",
                                                              "CodeStart",  "CodeLen",    "CheckSTNDEF_M5"};

namespace {

// Positions from the command line, then from the file, then the settings file, then the defaults.
Source PickPositions(const BaseSettings& base, FileSettings& chosen, SettingKey start, SettingKey length,
                     const std::optional<Span>& header, const std::optional<Span>& columns) {
    // One option of the pair is enough to keep the file out, so a start given by the user is never
    // combined with a length from the file. The values already stand in chosen, copied from base.
    if (base.commandLine[start] || base.commandLine[length])
        return Source::CommandLine;
    const std::optional<Span>& found = header ? header : columns;
    if (found) {
        chosen.values[start] = found->start;
        chosen.values[length] = found->length;
        return header ? Source::Header : Source::Columns;
    }
    return base.saved[start] || base.saved[length] ? Source::Saved : Source::Default;
}

const char* SourceText(Source source) {
    switch (source) {
    case Source::CommandLine:
        return "from the command line";
    case Source::Header:
        return "from the file's header";
    case Source::Columns:
        return "from the columns";
    case Source::Content:
        return "detected";
    case Source::Saved:
        return "saved settings";
    case Source::Default:
        return "default";
    }
    return "default";
}

std::string SpanText(int start, int length) {
    if (length < 1)
        return fmt::format("{} with length {}", start, length);
    if (length == 1)
        return std::to_string(start);
    // The last column is included: start 5 with length 4 gives 5-8. The sum is made in long long
    // because start + length could overflow an int.
    return fmt::format("{}-{}", start, static_cast<long long>(start) + length - 1);
}

std::string PositionOptions() { return "--point-start, --point-len, --code-start, --code-len"; }

} // namespace

// Tells whether the file's content can still influence the settings: through the type when it is
// detected, the positions for REC500 and M5, and the standard header for M5. Otherwise the look
// can be spared.
bool NeedsLook(const BaseSettings& base) {
    if (base.deviceAuto)
        return true;
    const int device = base.values[kDeviceType];
    if (device == kRec500 || device == kM5)
        for (SettingKey key : {kPointStart, kPointLen, kCodeStart, kCodeLen})
            if (!base.commandLine[key])
                return true;
    return device == kM5 && !base.commandLine[kStandardHeader];
}

FileSettings ChooseSettings(const BaseSettings& base, const FileLook& look) {
    FileSettings chosen;
    chosen.values = base.values;
    if (!base.deviceAuto) {
        chosen.device = Source::CommandLine;
    } else if (look.device) {
        chosen.values[kDeviceType] = *look.device;
        chosen.device = Source::Content;
    } else {
        chosen.device = base.saved[kDeviceType] ? Source::Saved : Source::Default;
    }
    const int device = chosen.values[kDeviceType];
    // What the file shows counts only when it was read as the type it is imported as.
    const bool sameType = look.device == device;
    const std::optional<Span> none;
    // Header spans and the standard header count only for M5; column spans count for any type that
    // matches.
    const bool m5 = device == kM5 && sameType;
    chosen.name = PickPositions(base, chosen, kPointStart, kPointLen, m5 ? look.headerName : none,
                                sameType ? look.columnName : none);
    chosen.code = PickPositions(base, chosen, kCodeStart, kCodeLen, m5 ? look.headerCode : none,
                                sameType ? look.columnCode : none);
    // The command line wins, even with a "no". The content can only switch the setting on;
    // otherwise the base value stays and only its source is noted.
    if (base.commandLine[kStandardHeader]) {
        chosen.header = Source::CommandLine;
    } else if (m5 && look.NeedsStandardHeader()) {
        chosen.values[kStandardHeader] = 1;
        chosen.header = Source::Content;
    } else {
        chosen.header = base.saved[kStandardHeader] ? Source::Saved : Source::Default;
    }
    return chosen;
}

std::string DescribeSettings(const FileSettings& settings) {
    const auto& v = settings.values;
    std::string text = fmt::format("{} ({})", DeviceName(v[kDeviceType]), SourceText(settings.device));
    if (!settings.DeviceHasPositions())
        return text;
    const std::string name = "name " + SpanText(v[kPointStart], v[kPointLen]);
    const std::string code = "code " + SpanText(v[kCodeStart], v[kCodeLen]);
    // Name and code share one bracket when their source is the same, and each gets its own when
    // not.
    if (settings.name == settings.code)
        text += fmt::format(", {}, {} ({})", name, code, SourceText(settings.name));
    else
        text += fmt::format(", {} ({}), {} ({})", name, SourceText(settings.name), code,
                            SourceText(settings.code));
    if (v[kDeviceType] == kM5)
        text += fmt::format(", standard header {} ({})", v[kStandardHeader] == 1 ? "on" : "off",
                            settings.header == Source::Content ? "no station texts"
                                                               : SourceText(settings.header));
    return text;
}

// Looks the key up by name; a key that is not in the table gets the caller's default.
int CFileSettingsReader::ReadInt(const Plugin::WChar* key, int defaultValue) {
    const std::string name = ToUtf8(key);
    for (std::size_t k = 0; k < kSettingCount; ++k)
        if (name == kSettingNames[k])
            return settings_.values[k];
    return defaultValue;
}

bool NeedsHint(const FileLook& look, const FileSettings& settings, const ImportCounts& counts) {
    if (!look.opened)
        return false;
    // Another type counts only with more than half of the lines: of 10 lines, 6 must be tagged
    // with it, as 5 * 2 is not above 10. look.device is tested first because it may be empty.
    const bool otherType = look.device && *look.device != settings.values[kDeviceType] &&
                           look.tagged[*look.device] * 2 > look.lines;
    // No records at all, mostly unknown lines or another type each suffice. An empty file gets its
    // hint through the zero records.
    return counts.records == 0 || counts.unknownFormat * 2 > look.lines || otherType;
}

// Goes from the most basic cause to the most specific and returns the first that fits: no lines,
// no known type, another type than the one used, no station start in M5, then the positions. Later
// cases rely on the earlier ones, as look.device is read only after the test that it is set.
std::string Hint(const FileLook& look, const FileSettings& settings, const ImportCounts& counts) {
    const int device = settings.values[kDeviceType];
    const std::string used = DeviceName(device);
    if (look.lines == 0)
        return "the file holds no lines";
    if (!look.device)
        return fmt::format("none of its {} lines reads as R4, R5 or M5 (a first field \"For R4\", \"For R5\" "
                           "or \"For M5\") or as REC500 (an 8-character record number): is it an Elta "
                           "recording?",
                           look.lines);
    // Leaving --device out is suggested only if it was given, since detection was already on
    // otherwise.
    if (*look.device != device)
        return fmt::format("{} of its {} lines read as {}, not as {}: try --device {}{}",
                           look.tagged[*look.device], look.lines, DeviceName(*look.device), used,
                           DeviceOption(*look.device),
                           settings.device == Source::CommandLine ? " or leave --device out" : "");
    // Empty when there are no such lines, so that it can be put into each of the messages below as
    // it is.
    const std::string unknown =
        counts.unknownFormat > 0 ? fmt::format(", {} lines in an unknown format", counts.unknownFormat) : "";
    if (device == kM5 && settings.values[kStandardHeader] != 1 && look.NeedsStandardHeader())
        return fmt::format("its M5 lines can begin no station (no \"STAT.\" text, no 'O' marker){}: try "
                           "--standard-header yes",
                           unknown);
    if (settings.DeviceHasPositions())
        return fmt::format("{} lines, {} point-identification texts, but no point read at the name and code "
                           "positions{}: check {}",
                           used, look.pointTexts, unknown, PositionOptions());
    return fmt::format("{} lines but no point identification (PI or KR field) read{}", used, unknown);
}

} // namespace cli
