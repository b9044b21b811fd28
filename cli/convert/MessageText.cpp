/*
 * Turns the module's fixed Russian texts into the user's language and limits how often one text is
 * shown. The string table is compiled in from resources/strings.def and paired with kEnglish by
 * id. EnglishText and MessageTemplate recognise a finished message by what stands before and after
 * the insert, the first to translate it, the second to find the entry it came from. CMessageLimit
 * counts under that entry, so messages that differ only in their insert share one limit, and
 * TakeSummary reports the rest.
 */
#include "cli/convert/MessageText.h"

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>

namespace cli {

namespace {

// The id links a Russian text to its English. kPageTexts leaves it at 0, as its texts are paired
// by position.
struct ModuleText {
    int id;
    const char* text;
};

// The module's string table, as it is built into the module.
constexpr ModuleText kModuleTexts[] = {
#define ELTA_STRING(id, text) {id, text},
#include "resources/strings.def"
#undef ELTA_STRING
};

// English for each entry of the string table, by id; %s stands where the module puts its insert.
constexpr ModuleText kEnglish[] = {
    {101, "cannot open the file"},
    {102, "Instrument"},
    {103, "line holds data in an unknown format"},
    {104, "%s: no space after the field's token"},
    {105, "%s: no unit"},
    {108, "Start"},
    {109, "Length"},
    {110, "not a valid number"},
    {111, "Error"},
    {112, "the name and code positions do not fit the point-identification field"},
    {113, "Point name (Elta REC500 and M5)"},
    {114, "Point code (Elta REC500 and M5)"},
    {115, "%s: unknown unit, read in the unit in force"},
};

// Stops at the first difference or at the end of a, so the last comparison is true only when both
// texts end together: "ab" and "a" stop at 'b' against the end and differ.
constexpr bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Reading text[1] stays within the text: after the last character it is the terminating zero.
constexpr bool HasInsert(const char* text) {
    for (; *text != '\0'; ++text)
        if (text[0] == '%' && text[1] == 's')
            return true;
    return false;
}

// Every module text has its English, with an insert exactly where the module has one.
constexpr bool EveryTextTranslated() {
    // Checks one direction only: each module text needs its English, while an English entry
    // without a module text passes.
    for (const ModuleText& module : kModuleTexts) {
        bool found = false;
        for (const ModuleText& english : kEnglish)
            if (english.id == module.id)
                found = HasInsert(english.text) == HasInsert(module.text);
        if (!found)
            return false;
    }
    return true;
}
// EnglishText relies on this: it uses the result of EnglishOf without a null check and expects
// "%s" in the English wherever the Russian has one.
static_assert(EveryTextTranslated(), "a text of resources/strings.def has no English in kEnglish");
static_assert(SameText("a", "a") && !SameText("a", "b"));

// Texts of the settings page that the module writes itself: whole texts, then phrases of the preview.
const ModuleText kPageTexts[] = {
    {0, "Настройки для M5"}, {0, "Стандартный заголовок"}, {0, "Нет"}, {0, "Да"}, {0, "M5"},
};
// Paired with kPageTexts by index, so both must keep the same order and length.
const char* const kPageEnglish[] = {"M5 settings", "Standard header", "No", "Yes", "Elta M5"};
const char* const kPreviewPhrases[][2] = {
    {"Формат для Elta REC500:", "Layout for Elta REC500:"},
    {"Формат для M5:", "Layout for Elta M5:"},
    {"НЕКОРРЕКТНЫЙ ФОРМАТ!!!", "THE POSITIONS DO NOT FIT!!!"},
};

// Russian for the host's texts that HostText is asked for.
const char* const kHostRussian[][2] = {
    {"Settings file:", "Файл настроек:"},
    {"(none)", "(нет)"},
    {"Preview:", "Образец:"},
    {"(disabled)", "(недоступно)"},
    {"{} (no such choice)", "{} (нет такого варианта)"},
    {"this instrument", "этого прибора"},
    {"\"{}\" is disabled on the settings page for {}", "\"{}\" недоступно на странице настроек для {}"},
    {"\"{}\" is not one of: {}", "\"{}\" нет среди вариантов: {}"},
    {"{}; on an import also auto", "{}; при импорте также auto"},
    {"... and {} more: {}", "... и ещё {}: {}"},
};

const char* EnglishOf(int id) {
    for (const ModuleText& english : kEnglish)
        if (english.id == id)
            return english.text;
    return nullptr;
}

} // namespace

// The first variable that is not empty decides alone: LC_ALL=en_US with LANG=ru_RU is not Russian.
bool RussianLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The character after "ru" must end the language part: "ru" and "ru_RU.UTF-8" match, "run"
        // does not.
        if (value != nullptr && value[0] != '\0')
            return std::strncmp(value, "ru", 2) == 0 &&
                   (value[2] == '\0' || value[2] == '_' || value[2] == '.' || value[2] == '@');
    }
    return false;
}

// Tries the string table first, then the whole page texts, and last replaces preview phrases
// inside the text. A text that matches nothing comes back unchanged.
std::string EnglishText(std::string_view text) {
    for (const ModuleText& module : kModuleTexts) {
        const std::string_view russian = module.text;
        const char* english = EnglishOf(module.id);
        const std::size_t insert = russian.find("%s");
        if (insert == std::string_view::npos) {
            if (text == russian)
                return english;
            continue;
        }
        const std::string_view before = russian.substr(0, insert);
        const std::string_view after = russian.substr(insert + 2);
        // The size test keeps the two parts from overlapping: with "ab" before and "bc" after the
        // insert, "abc" would pass both comparisons, and the insert's length, 3 - 2 - 2, would
        // wrap around.
        if (text.size() >= before.size() + after.size() && text.substr(0, before.size()) == before &&
            text.substr(text.size() - after.size()) == after) {
            std::string result = english;
            // The insert goes over untranslated, to wherever the English has its "%s": insert "X"
            // in "%s: no unit" gives "X: no unit".
            result.replace(result.find("%s"), 2,
                           text.substr(before.size(), text.size() - before.size() - after.size()));
            return result;
        }
    }
    for (std::size_t i = 0; i < std::size(kPageTexts); ++i)
        if (text == kPageTexts[i].text)
            return kPageEnglish[i];
    std::string result(text);
    for (const auto& phrase : kPreviewPhrases)
        for (std::size_t at = result.find(phrase[0]); at != std::string::npos;
             at = result.find(phrase[0], at))
            result.replace(at, std::strlen(phrase[0]), phrase[1]);
    return result;
}

std::string ShownText(std::string_view moduleText) {
    static const bool russian = RussianLocale();
    return russian ? std::string(moduleText) : EnglishText(moduleText);
}

// The result is a view of a literal or of the argument itself, so the argument must outlive it.
std::string_view HostText(std::string_view english) {
    static const bool russian = RussianLocale();
    if (russian)
        for (const auto& text : kHostRussian)
            if (english == text[0])
                return text[1];
    return english;
}

// Returns the entry with its "%s" still in place, which makes one key for all messages built from
// it. A message that no entry makes is its own key.
std::string MessageTemplate(std::string_view message) {
    for (const ModuleText& module : kModuleTexts) {
        const std::string_view russian = module.text;
        const std::size_t insert = russian.find("%s");
        if (insert == std::string_view::npos) {
            if (message == russian)
                return std::string(russian);
            continue;
        }
        const std::string_view before = russian.substr(0, insert);
        const std::string_view after = russian.substr(insert + 2);
        if (message.size() >= before.size() + after.size() && message.substr(0, before.size()) == before &&
            message.substr(message.size() - after.size()) == after)
            return std::string(russian);
    }
    return std::string(message);
}

// Compares with the Russian text, so it needs the message as the module sent it, not the result of
// ShownText.
bool IsUnknownFormatMessage(std::string_view message) {
    for (const ModuleText& module : kModuleTexts)
        if (module.id == 103)
            return message == module.text;
    return false;
}

bool CMessageLimit::Admit(const std::string& message) {
    const std::string text = MessageTemplate(message);
    std::size_t& count = counts_[text];
    // Equality, not greater-than, puts the text into order_ just once, at its 21st message; the
    // summary thus follows the order in which the texts passed the limit.
    if (++count == kShown + 1)
        order_.push_back(text);
    return count <= kShown;
}

std::vector<std::string> CMessageLimit::TakeSummary() {
    std::vector<std::string> lines;
    for (const std::string& text : order_) {
        // The stored text is a template, and it matches itself with "%s" as its insert, so the
        // translation still holds a "%s" to replace.
        std::string shown = ShownText(text);
        if (const std::size_t insert = shown.find("%s"); insert != std::string::npos)
            shown.replace(insert, 2, "…");
        // fmt::runtime is needed because the format text depends on the locale. A count of 1254
        // gives 1254 - 20, shown as "1,234".
        lines.push_back(fmt::format(fmt::runtime(HostText("... and {} more: {}")),
                                    Thousands(counts_[text] - kShown), shown));
    }
    // Both are emptied together, so the next file gets its full 20 messages of each text again.
    counts_.clear();
    order_.clear();
    return lines;
}

std::string Thousands(std::size_t value) {
    std::string digits = std::to_string(value);
    // Works from the right, so the positions still to come do not shift: 1234567 becomes 1234,567
    // at 4, then 1,234,567 at 1. Three digits or fewer get no comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace cli
