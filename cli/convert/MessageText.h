// The module's texts are Russian and fixed; elta-import shows them in English unless the user's locale
// is Russian.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty names a Russian locale.
bool RussianLocale();

// The module's text in English: a whole text, a text with its insert, or the texts of the page's
// preview; any other text as it is.
std::string EnglishText(std::string_view moduleText);

// The text to show: the module's own under a Russian locale, else its English. The locale is read once.
std::string ShownText(std::string_view moduleText);

// A text of elta-import's own that stands in a line with module texts (the settings page, messages
// with a caption or an item): in Russian under a Russian locale, so that each line has one
// language; else as it is. A text may hold fmt's {} for inserts.
std::string_view HostText(std::string_view english);

// The module text a message was made from: its string-table text with %s for the insert, or the
// message itself when no entry makes it.
std::string MessageTemplate(std::string_view message);

// The module's message for a line in an unknown format.
bool IsUnknownFormatMessage(std::string_view message);

// Lets through the first 20 messages of each text in a file and counts the rest.
class CMessageLimit {
public:
    static constexpr std::size_t kShown = 20;

    // True when the message is to be shown; messages count by their template.
    bool Admit(const std::string& message);
    // "... and 1,234 more: <text>" for each text held back, in the order first seen, shown as
    // ShownText shows it with "…" for an insert; then starts afresh.
    std::vector<std::string> TakeSummary();

private:
    std::map<std::string, std::size_t> counts_;
    std::vector<std::string> order_;
};

// 1234567 -> "1,234,567"
std::string Thousands(std::size_t value);

} // namespace cli
