/*
 * Carries the page options of the command line into the module's settings page, using the view the
 * controller is opened on. SetPageOptions runs first: it opens the page, may switch the
 * instrument, and sets each given row in the view before telling the controller, then validates
 * and applies. The settings command goes on to ShowSettingsPage, which saves and prints. An import
 * goes on to CheckInstrument, which opens the page itself only when no option was given, and so
 * relies on that order.
 */
#include "cli/command/PageOptions.h"

#include "cli/command/ErrorStream.h"
#include "cli/command/ExitStatus.h"
#include "cli/convert/MessageText.h"
#include "cli/input/Detect.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>

namespace cli {
namespace {

// The items of a combo row as the page shows them.
std::string ShownList(const CSettingsView::Row& row) {
    std::string items;
    for (const auto& item : row.items)
        items += (items.empty() ? "" : ", ") + ShownText(item.text);
    return items;
}

// "... is out of range" for an integer text beyond what the page's rows hold; empty otherwise.
std::string OutOfRange(const std::string& text) {
    // from_chars takes no leading plus sign, so one is skipped when something follows it; a lone
    // "+" stays and fails to parse.
    const char* first = text.c_str() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
    const char* last = text.c_str() + text.size();
    int value = 0;
    const auto [end, status] = std::from_chars(first, last, value);
    // The number must reach the end of the text: 99999999999 is reported, while 99999999999x
    // returns empty and is left to the page.
    if (status == std::errc::result_out_of_range && end == last)
        return fmt::format("{} is out of range ({} to {})", text, INT32_MIN, INT32_MAX);
    return {};
}

// "... positions count from 1" for a number below 1 in a row of a first character's position.
std::string BelowFirst(int row, const std::string& text) {
    // Only --point-start (row 1) and --code-start (row 3) are positions; the lengths in rows 2 and
    // 4 are not checked here.
    if (row != 1 && row != 3)
        return {};
    const char* first = text.c_str() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
    const char* last = text.c_str() + text.size();
    int value = 0;
    const auto [end, status] = std::from_chars(first, last, value);
    // 0 and -3 get the message; a text that is not a whole number, such as abc, passes on to the
    // page.
    if (status == std::errc() && end == last && value < 1)
        return fmt::format("{}: positions count from 1", text);
    return {};
}

// Without --device, name, code and standard-header options are checked on the page of an instrument
// that has those rows: M5 for the standard header, else REC500 unless M5 is saved.
void SelectPageForPositions(Plugin::IPropertyListViewController* controller, CSettingsView& view,
                            const PageOptions& options) {
    const CSettingsView::Row* device = view.FindRow(0);
    if (device == nullptr)
        return;
    // With REC500 saved, --standard-header turns wanted into M5; with M5 saved, --point-start
    // leaves the instrument as it is.
    int wanted = device->value == kM5 ? kM5 : kRec500;
    bool needed = false;
    for (const PageOption& option : options)
        if (option.given && option.row != 0) {
            needed = true;
            if (option.row == 5)
                wanted = kM5;
        }
    // The controller hears of the change only once the view has taken the item, and a page already
    // on the wanted instrument is not touched.
    if (needed && device->value != wanted && view.SelectItem(0, std::to_string(wanted)))
        controller->OnValueChanged(0);
}

// Sets the given rows on the page as a user would, row by row, then validates and applies the page.
int ApplyPageOptions(Plugin::IPropertyListViewController* controller, CSettingsView& view,
                     const PageOptions& options) {
    bool any = false;
    // The options come in table order, so --device is applied before the rows that depend on the
    // instrument.
    for (const PageOption& option : options) {
        if (!option.given)
            continue;
        any = true;
        // Looked up afresh on each turn, because the OnValueChanged of an earlier option can
        // change which rows are enabled.
        const CSettingsView::Row* row = view.FindRow(option.row);
        if (row == nullptr) {
            PrintError("elta-import: {}: the module's settings page has no such row\n", option.flag);
            return kExitUsage;
        }
        if (!row->enabled) {
            const CSettingsView::Row* device = view.FindRow(0);
            PrintError("elta-import: {}: {}\n", option.flag,
                       fmt::format(fmt::runtime(HostText("\"{}\" is disabled on the settings page for {}")),
                                   ShownText(row->caption),
                                   device != nullptr ? view.ValueText(*device)
                                                     : std::string(HostText("this instrument"))));
            return kExitUsage;
        }
        if (row->combo) {
            // The words for yes and no become the item values 1 and 0 for row 5 only; option.value
            // keeps what was typed for the message.
            std::string choice = option.value;
            if (option.row == 5 && (choice == "yes" || choice == "on" || choice == "true"))
                choice = "1";
            else if (option.row == 5 && (choice == "no" || choice == "off" || choice == "false"))
                choice = "0";
            if (!view.SelectItem(option.row, choice)) {
                std::string items = ShownList(*row);
                if (option.row == 0)
                    items = fmt::format(fmt::runtime(HostText("{}; on an import also auto")),
                                        fmt::format("r4, r5, rec500, m5 ({})", ShownList(*row)));
                PrintError(
                    "elta-import: {}: {}\n", option.flag,
                    fmt::format(fmt::runtime(HostText("\"{}\" is not one of: {}")), option.value, items));
                return kExitUsage;
            }
        } else {
            // range holds the text of the first check that fails. For --point-start 0 OutOfRange
            // returns empty, so BelowFirst is asked and supplies the message.
            if (std::string range = OutOfRange(option.value);
                !range.empty() || !(range = BelowFirst(option.row, option.value)).empty()) {
                PrintError("elta-import: {}: {}\n", option.flag, range);
                return kExitUsage;
            }
            view.SetRowText(option.row, option.value);
        }
        // A refused value: the page has shown its message.
        if (!controller->OnValueChanged(option.row))
            return kExitUsage;
    }
    // With no option given, as when the settings command only shows the page, nothing is validated
    // or applied.
    if (!any)
        return kExitOk;
    if (!controller->Validate())
        return kExitUsage;
    controller->Apply();
    return kExitOk;
}

// The instrument the plug-in holds, when its settings page lists no such instrument: the module
// would then import every file as nothing. Empty when the instrument is known.
std::string UnknownInstrument(Plugin::IGroundBasedMIP& plugin, const CSettingsView& page) {
    // Saving into memory gives the instrument code the plug-in itself holds, which can be compared
    // with the items the page offers.
    CMemorySettings held;
    plugin.SaveSettings(&held);
    const CSettingsView::Row* row = page.FindRow(0);
    // Without a list of instruments there is nothing to compare with, so the instrument counts as
    // known. The same holds below when no DeviceType was saved.
    if (row == nullptr || !row->combo)
        return {};
    for (const auto& [key, value] : held.values) {
        if (key != "DeviceType")
            continue;
        std::string items;
        for (const auto& item : row->items) {
            if (item.value == value)
                return {};
            items += fmt::format("{}{} {}", items.empty() ? "" : ", ", item.value, item.text);
        }
        return fmt::format("DeviceType={} is not an instrument of the module ({}); choose one with --device",
                           value, items);
    }
    return {};
}

} // namespace

// Ties each flag to its row id; the code above singles out rows 0, 1, 3 and 5 by number, so ids
// and flags must change together. --device must stay first, since the instrument decides which of
// the later rows can be set.
PageOptions MakePageOptions() {
    return {{
        {"--device",
         0,
         "Instrument: r4, r5, rec500, m5, or auto (on an import, the default: each file's own)",
         {}},
        {"--point-start", 1, "REC500 and M5: position of the point name's first character, from 1", {}},
        {"--point-len", 2, "REC500 and M5: number of characters of the point name", {}},
        {"--code-start", 3, "REC500 and M5: position of the point code's first character, from 1", {}},
        {"--code-len", 4, "REC500 and M5: number of characters of the point code", {}},
        {"--standard-header", 5, "M5: standard header, yes or no", {}},
    }};
}

bool AnyGiven(const PageOptions& options) {
    return std::any_of(options.begin(), options.end(), [](const PageOption& option) { return option.given; });
}

int SetPageOptions(Plugin::IPropertyListViewController* controller, CSettingsView& view,
                   const PageOptions& options, bool showSettings, bool deviceAuto) {
    if (!AnyGiven(options) && !showSettings)
        return kExitOk;
    if (controller == nullptr) {
        PrintError("elta-import: the module has no settings page\n");
        return kExitUsage;
    }
    controller->Initialize(&view);
    // Only an import without a chosen instrument may switch it. The settings command keeps the
    // instrument on the page, since a switch made here would be saved by ShowSettingsPage; a row
    // disabled for it is refused instead.
    if (!showSettings && deviceAuto)
        SelectPageForPositions(controller, view, options);
    return ApplyPageOptions(controller, view, options);
}

int ShowSettingsPage(Plugin::IGroundBasedMIP& plugin, Plugin::IPropertyListViewController& controller,
                     CSettingsView& view, CSettingsStore& store, const PageOptions& options) {
    // Showing the page alone leaves the store unwritten. After a change the plug-in first writes
    // into the store, then the store is saved, and a failed save ends the command before anything
    // is printed.
    if (AnyGiven(options)) {
        CSettingsStore::CWriter writer(store);
        plugin.SaveSettings(&writer);
        if (!store.Save())
            return kExitFailed;
    }
    // The page as it opens now, from the settings the plug-in holds.
    CSettingsView shown;
    controller.Initialize(&shown);
    // The callback gives Print the flag that sets a row, or an empty text for a row without an
    // option.
    shown.Print(std::cout, [&options](int row) -> std::string {
        for (const PageOption& option : options)
            if (option.row == row)
                return option.flag;
        return {};
    });
    std::cout << '\n'
              << HostText("Settings file:") << ' '
              << (store.Path().empty() ? std::string(HostText("(none)")) : store.Path()) << '\n';
    controller.Initialize(&view); // do not leave the module a view that goes away first
    return kExitOk;
}

int CheckInstrument(Plugin::IGroundBasedMIP& plugin, Plugin::IPropertyListViewController* controller,
                    CSettingsView& view, const CSettingsStore& store, const PageOptions& options) {
    if (controller == nullptr)
        return kExitOk;
    // When options were given, SetPageOptions has already opened the page on this view.
    if (!AnyGiven(options))
        controller->Initialize(&view);
    if (const std::string why = UnknownInstrument(plugin, view); !why.empty()) {
        PrintError("elta-import: {}: {}\n", store.Path().empty() ? "settings" : store.Path(), why);
        return kExitUsage;
    }
    return kExitOk;
}

} // namespace cli
