// The settings file of elta-import: an INI file, one section per plug-in, integer keys.
#pragma once

#include <elta-import/Settings.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// $XDG_CONFIG_HOME/elta-import/settings.ini, else ~/.config/elta-import/settings.ini; empty when
// neither variable is set.
std::string DefaultSettingsPath();

class CSettingsStore {
public:
    CSettingsStore(std::string path, std::string section);

    // Reads the file; a missing file is an empty store. False, with the cause in Error(), when the
    // name is there but is not a file that can be read; the store is then empty. Lines that are not
    // settings are printed as warnings.
    bool Load();
    const std::string& Error() const { return error_; }
    // Writes the file, keeping the other sections; false (and a message) when it cannot.
    bool Save() const;

    const std::string& Path() const { return path_; }
    // The plug-in's section holds the key.
    bool Holds(const std::string& key) const;

    // Reads the plug-in's section; a missing or unreadable value gives the default.
    class CReader final : public Plugin::ISettingsReader {
    public:
        explicit CReader(const CSettingsStore& store) : store_(store) {}
        int ReadInt(const Plugin::WChar* key, int defaultValue) override;

    private:
        const CSettingsStore& store_;
    };

    // Writes into the plug-in's section (in memory until Save).
    class CWriter final : public Plugin::ISettingsWriter {
    public:
        explicit CWriter(CSettingsStore& store) : store_(store) {}
        void WriteInt(const Plugin::WChar* key, int value) override;

    private:
        CSettingsStore& store_;
    };

private:
    using Section = std::vector<std::pair<std::string, std::string>>;
    friend int HandleIniEntry(void*, const char*, const char*, const char*);

    std::string path_;
    std::string section_;
    std::string error_;
    std::vector<std::pair<std::string, Section>> sections_; // in file order
};

// Writes the keys a plug-in saves into memory, for showing them.
class CMemorySettings final : public Plugin::ISettingsWriter {
public:
    void WriteInt(const Plugin::WChar* key, int value) override;
    std::vector<std::pair<std::string, int>> values;
};

} // namespace cli
