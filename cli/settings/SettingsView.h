// The settings page in a terminal: the host's property-list view, filled by the module's controller.
#pragma once

#include "cli/convert/HostText.h"
#include "hostkit/Reserved.h"

#include <ostream>
#include <string>
#include <vector>

namespace cli {

class CSettingsView final : public hostkit::CPropertyListViewBase {
public:
    struct Item {
        int value = 0;
        std::string text;
        CRef<Plugin::IComboItem> object; // kept while the page lives
    };
    struct Row {
        int id = 0;
        bool combo = false;
        std::string caption;
        std::u16string text; // text rows
        int value = 0;       // combo rows: the value of the selected item
        std::vector<Item> items;
        bool enabled = true;
        std::size_t group = 0;
    };

    CSettingsView() = default;
    CSettingsView(const CSettingsView&) = delete;
    CSettingsView& operator=(const CSettingsView&) = delete;

    const Row* FindRow(int rowId) const;
    // What a user types into a text row.
    void SetRowText(int rowId, const std::string& text);
    // Selects the item whose text (case-insensitive, with or without its first word), or value,
    // is the given text; false when no item matches.
    bool SelectItem(int rowId, const std::string& choice);
    // The text shown for the row's value.
    std::string ValueText(const Row& row) const;

    // Writes the page: groups, rows with values and state, the preview when it is shown.
    // optionOf gives the command-line option of a row id (empty for none).
    template <class OptionOf> void Print(std::ostream& out, OptionOf optionOf) const;

    void AddGroup(const Plugin::WChar* caption) override;
    void AddEditRow(int rowId, bool flag, const Plugin::WChar* caption,
                    const Plugin::WChar* valueText) override;
    bool AddComboRow(int rowId, bool flag, const Plugin::WChar* caption,
                     Plugin::IEnumerator<Plugin::IComboItem*>* items, int currentValue) override;
    void EnableRow(int rowId, bool enabled) override;
    void GetRowText(int rowId, Plugin::HostString* text) override;
    void GetComboValue(int rowId, int* value) override;
    void ShowMessage(const Plugin::WChar* message, const Plugin::WChar* caption) override;
    void ShowPreview(bool show) override { previewShown_ = show; }
    void SetPreviewText(const Plugin::WChar* text) override;

private:
    Row* Find(int rowId);
    void PrintPage(std::ostream& out, const std::vector<std::string>& options) const;

    std::vector<std::string> groups_;
    std::vector<Row> rows_;
    bool previewShown_ = false;
    std::string previewText_;
};

template <class OptionOf> void CSettingsView::Print(std::ostream& out, OptionOf optionOf) const {
    std::vector<std::string> options;
    for (const Row& row : rows_)
        options.push_back(optionOf(row.id));
    PrintPage(out, options);
}

} // namespace cli
