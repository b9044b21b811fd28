/*
 * Holds the settings file in memory as sections in file order, each a list of key and value texts.
 * Load empties the store and lets the INI parser fill it through HandleIniEntry, one call per
 * entry. CReader and CWriter then work on the section named at construction, turning texts into
 * integers and back, while other sections pass through untouched. What CWriter changes reaches the
 * disk only with Save, which writes the whole store out again.
 */
#include "cli/settings/SettingsStore.h"

#include "cli/command/ErrorStream.h"
#include "cli/command/ExitStatus.h"
#include "cli/convert/HostText.h"
#include "cli/output/OutputFile.h"

#include <fmt/format.h>
#include <ini.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace cli {

std::string DefaultSettingsPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts; an empty or relative value falls through to HOME.
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/elta-import/settings.ini";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return std::string(home) + "/.config/elta-import/settings.ini";
    // An empty path is a valid result: Load takes it as an empty store, and Save refuses it with a
    // message.
    return {};
}

CSettingsStore::CSettingsStore(std::string path, std::string section)
    : path_(std::move(path)), section_(std::move(section)) {}

// Relies on the parser's call order: an entry goes into the section at the back of the list, which
// is the one being read. A null name adds the section alone, and a null value is stored as empty
// text.
int HandleIniEntry(void* user, const char* section, const char* name, const char* value) {
    auto& sections = static_cast<CSettingsStore*>(user)->sections_;
    if (sections.empty() || sections.back().first != section)
        sections.emplace_back(section, CSettingsStore::Section{});
    if (name != nullptr)
        sections.back().second.emplace_back(name, value != nullptr ? value : "");
    // Nonzero tells the parser that the entry was accepted; zero would make it report the line as
    // an error.
    return 1;
}

bool CSettingsStore::Load() {
    // Without this a second Load would append to the entries of the first.
    sections_.clear();
    error_.clear();
    if (path_.empty())
        return true;
    std::FILE* file = std::fopen(path_.c_str(), "r");
    if (file == nullptr) {
        if (errno == ENOENT)
            return true;
        error_ = std::strerror(errno);
        return false;
    }
    // A folder opens here too, but cannot be read.
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        // For a folder fstat has succeeded and errno holds no cause, so EISDIR is named here.
        error_ = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
        std::fclose(file);
        return false;
    }
    const int result = ini_parse_file(file, HandleIniEntry, this);
    // The parser takes a read error for the end of the file, so the stream itself is asked, and
    // this must happen before fclose.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    // A negative result from a stream that is already open means the parser had no memory. Entries
    // read so far are dropped, so a failed Load never leaves half a file in the store.
    if (readError || result < 0) {
        error_ = std::strerror(readError ? EIO : ENOMEM);
        sections_.clear();
        return false;
    }
    // A positive result is the number of the first line that could not be parsed; the entries that
    // could be parsed are kept.
    if (result > 0)
        PrintError("elta-import: {}:{}: warning: not a setting; ignored\n", path_, result);
    return true;
}

bool CSettingsStore::Save() const {
    if (path_.empty()) {
        PrintError("elta-import: no place for the settings file: set HOME or use --settings FILE\n");
        return false;
    }
    std::string text = "; elta-import settings: one section per plug-in identifier\n";
    for (const auto& [name, entries] : sections_) {
        text += fmt::format("\n[{}]\n", name);
        for (const auto& [key, value] : entries)
            text += fmt::format("{}={}\n", key, value);
    }
    std::error_code error;
    const std::filesystem::path path(path_);
    // A bare file name has no folder to create. The error code is not checked, because a folder
    // that is still missing makes opening the file fail below, and that is reported.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    // Written beside the file and renamed over it, so a failed write leaves the old settings.
    COutputFile out;
    if (out.Open(path_)) {
        out.Stream() << text;
        if (out.Commit(kExitOk))
            return true;
    }
    PrintError("elta-import: {}\n", out.Error());
    return false;
}

// Tests presence only; whether the text is a usable integer is decided in ReadInt.
bool CSettingsStore::Holds(const std::string& key) const {
    for (const auto& [section, entries] : sections_)
        if (section == section_)
            for (const auto& entry : entries)
                if (entry.first == key)
                    return true;
    return false;
}

int CSettingsStore::CReader::ReadInt(const Plugin::WChar* key, int defaultValue) {
    const std::string name = ToUtf8(key);
    for (const auto& [section, entries] : store_.sections_) {
        if (section != store_.section_)
            continue;
        // The last of repeated keys counts, as it would for a hand-edited file.
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
            if (entry->first != name)
                continue;
            const std::string& text = entry->second;
            const char* first = text.data();
            // from_chars accepts a minus sign but no plus sign, so "+5" is read from the 5.
            if (!text.empty() && text[0] == '+')
                ++first;
            int value = 0;
            const auto [end, status] = std::from_chars(first, text.data() + text.size(), value);
            // The number must reach the end of the text: "1.5" stops at the dot and is refused,
            // although 1 was read.
            if (status == std::errc() && end == text.data() + text.size() && first != end)
                return value;
            PrintError("elta-import: {}: warning: {}={} is {}; {} is used\n", store_.path_, name, text,
                       status == std::errc::result_out_of_range ? "out of range" : "not an integer",
                       defaultValue);
            // A bad value ends the search, so an earlier entry of the same key is not tried.
            return defaultValue;
        }
    }
    return defaultValue;
}

void CSettingsStore::CWriter::WriteInt(const Plugin::WChar* key, int value) {
    const std::string name = ToUtf8(key);
    auto& sections = store_.sections_;
    auto section = sections.begin();
    while (section != sections.end() && section->first != store_.section_)
        ++section;
    if (section == sections.end()) {
        sections.emplace_back(store_.section_, Section{});
        // Adding a section may move the list's storage, so the iterator is taken anew.
        section = sections.end() - 1;
    }
    auto& entries = section->second;
    // One entry per key: a repeated key is dropped, the first one takes the value.
    bool written = false;
    // With a=1, b=2, a=3, writing 7 to a leaves a=7, b=2: the key keeps its place in the file.
    for (auto entry = entries.begin(); entry != entries.end();) {
        if (entry->first != name) {
            ++entry;
        } else if (!written) {
            entry->second = std::to_string(value);
            written = true;
            ++entry;
        } else {
            // erase returns the entry after the removed one, so there is no step forward here.
            entry = entries.erase(entry);
        }
    }
    if (!written)
        entries.emplace_back(name, std::to_string(value));
}

// Keys are listed in the order written, and a key written twice appears twice.
void CMemorySettings::WriteInt(const Plugin::WChar* key, int value) {
    values.emplace_back(ToUtf8(key), value);
}

} // namespace cli
