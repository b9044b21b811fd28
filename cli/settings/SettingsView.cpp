/*
 * Models the settings page as a list of rows, each tied to a group by index. The module's
 * controller builds it through the Add calls and reads it back through GetRowText and
 * GetComboValue; in between, SetRowText and SelectItem change rows as a user would. Both sides
 * work on the same rows, found by id, so a change is seen by the next read. A row joins the group
 * added last, so AddGroup has to come before its rows. PrintPage turns the state into aligned
 * text.
 */
#include "cli/settings/SettingsView.h"

#include "cli/command/ErrorStream.h"
#include "cli/convert/HostText.h"
#include "cli/convert/MessageText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace cli {

namespace {

// Lower case for ASCII and Cyrillic letters, enough to match item texts the way a user types them.
std::u16string Folded(std::u16string text) {
    // Capitals in both ranges lie 32 below their small letters, as U+0410 and U+0430 do. U+0401 is
    // outside the range and 80 below its small letter, so it has its own case.
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        else if (c >= u'\u0410' && c <= u'\u042F')
            c = static_cast<char16_t>(c + 32);
        else if (c == u'\u0401')
            c = u'\u0451';
    }
    return text;
}

} // namespace

// The pointer leads into rows_ and holds only until another row is added. If an id was added
// twice, the first row is found.
CSettingsView::Row* CSettingsView::Find(int rowId) {
    for (Row& row : rows_)
        if (row.id == rowId)
            return &row;
    return nullptr;
}

const CSettingsView::Row* CSettingsView::FindRow(int rowId) const {
    for (const Row& row : rows_)
        if (row.id == rowId)
            return &row;
    return nullptr;
}

void CSettingsView::SetRowText(int rowId, const std::string& text) {
    if (Row* row = Find(rowId))
        row->text = Utf8ToUtf16(text);
}

bool CSettingsView::SelectItem(int rowId, const std::string& choice) {
    Row* row = Find(rowId);
    if (row == nullptr)
        return false;
    const std::u16string wanted = Folded(Utf8ToUtf16(choice));
    for (const Item& item : row->items) {
        const std::u16string text = Folded(Utf8ToUtf16(item.text));
        const std::size_t space = text.find(u' ');
        // An item "Model R5" with value 1 is matched by "model r5", by "r5" or by "1". Items are
        // tried in order and the first match wins.
        const bool matches = wanted == text ||
                             (space != std::u16string::npos && wanted == text.substr(space + 1)) ||
                             wanted == Utf8ToUtf16(std::to_string(item.value));
        if (matches) {
            row->value = item.value;
            return true;
        }
    }
    return false;
}

std::string CSettingsView::ValueText(const Row& row) const {
    if (!row.combo)
        return Utf16ToUtf8(row.text);
    for (const Item& item : row.items)
        if (item.value == row.value)
            return ShownText(item.text);
    // A value that belongs to no item is still shown, as its number. The format text is only known
    // at run time, so fmt::runtime is needed, and whatever HostText returns must have no more than
    // one placeholder.
    return fmt::format(fmt::runtime(HostText("{} (no such choice)")), row.value);
}

void CSettingsView::AddGroup(const Plugin::WChar* caption) { groups_.push_back(ToUtf8(caption)); }

void CSettingsView::AddEditRow(int rowId, bool, const Plugin::WChar* caption,
                               const Plugin::WChar* valueText) {
    Row row;
    row.id = rowId;
    row.caption = ToUtf8(caption);
    row.text = valueText != nullptr ? std::u16string(valueText) : std::u16string();
    // With no group yet, size() - 1 would wrap around, so the index is 0; PrintPage checks it
    // against the list before printing a heading.
    row.group = groups_.empty() ? 0 : groups_.size() - 1;
    rows_.push_back(std::move(row));
}

bool CSettingsView::AddComboRow(int rowId, bool, const Plugin::WChar* caption,
                                Plugin::IEnumerator<Plugin::IComboItem*>* items, int currentValue) {
    Row row;
    row.id = rowId;
    row.combo = true;
    row.caption = ToUtf8(caption);
    row.value = currentValue;
    row.group = groups_.empty() ? 0 : groups_.size() - 1;
    if (items != nullptr) {
        // The enumerator may have been walked before, so it is set back to its start.
        items->Reset();
        for (; items->HasCurrent(); items->MoveNext()) {
            Plugin::IComboItem* object = items->GetCurrent();
            // continue still runs MoveNext in the loop header, so a null item is passed over
            // without stalling.
            if (object == nullptr)
                continue;
            Item item;
            item.object = CRef<Plugin::IComboItem>::Share(object);
            item.value = object->GetValue();
            item.text = TakeHostString(object->GetText());
            row.items.push_back(std::move(item));
        }
    }
    rows_.push_back(std::move(row));
    return true;
}

void CSettingsView::EnableRow(int rowId, bool enabled) {
    if (Row* row = Find(rowId))
        row->enabled = enabled;
}

void CSettingsView::GetRowText(int rowId, Plugin::HostString* text) {
    if (text == nullptr)
        return;
    // An unknown id or a combo row gives an empty host string, so the caller's pointer is set in
    // these cases too.
    const Row* row = Find(rowId);
    *text = AllocHostString(row != nullptr && !row->combo ? std::u16string_view(row->text)
                                                          : std::u16string_view());
}

void CSettingsView::GetComboValue(int rowId, int* value) {
    if (value == nullptr)
        return;
    // For an unknown id or a text row the caller's variable keeps the value it had.
    if (const Row* row = Find(rowId); row != nullptr && row->combo)
        *value = row->value;
}

void CSettingsView::ShowMessage(const Plugin::WChar* message, const Plugin::WChar* caption) {
    PrintError("elta-import: {}: {}\n", ShownText(ToUtf8(caption)), ShownText(ToUtf8(message)));
}

void CSettingsView::SetPreviewText(const Plugin::WChar* text) { previewText_ = ToUtf8(text); }

// options runs parallel to rows_ and is indexed without a check, so it must hold one text per row,
// empty where there is none; Print builds it that way.
void CSettingsView::PrintPage(std::ostream& out, const std::vector<std::string>& options) const {
    std::size_t captionWidth = 0;
    std::size_t valueWidth = 0;
    for (const Row& row : rows_) {
        // Widths are measured on the same shown texts that are printed below. If the two differed,
        // the padding subtraction could go below zero and wrap. DisplayWidth is used rather than
        // the byte count, since a Cyrillic letter takes two bytes in UTF-8.
        captionWidth = std::max(captionWidth, DisplayWidth(ShownText(row.caption)));
        valueWidth = std::max(valueWidth, DisplayWidth(ValueText(row)));
    }
    // No group has this index, so the first row counts as a change of group and gets its heading.
    std::size_t group = SIZE_MAX;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const Row& row = rows_[r];
        if (row.group != group) {
            group = row.group;
            if (group < groups_.size())
                out << ShownText(groups_[group]) << '\n';
        }
        const std::string value = ValueText(row);
        const std::string caption = ShownText(row.caption);
        // Both columns are padded to their widest entry: with captions 6 and 10 wide, the shorter
        // one gets 4 spaces.
        std::string line =
            fmt::format("  {}{}  {}{}", caption, std::string(captionWidth - DisplayWidth(caption), ' '),
                        value, std::string(valueWidth - DisplayWidth(value), ' '));
        std::string notes = options[r];
        if (row.combo) {
            std::string choices;
            for (const Item& item : row.items)
                choices += (choices.empty() ? "" : " | ") + ShownText(item.text);
            notes += (notes.empty() ? "" : " ") + fmt::format("[{}]", choices);
        }
        if (!row.enabled)
            notes += (notes.empty() ? "" : " ") + std::string(HostText("(disabled)"));
        if (!notes.empty())
            line += "  " + notes;
        // A row without notes would otherwise end in the padding of its value column.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << '\n';
    }
    if (previewShown_ && !previewText_.empty()) {
        const std::string previewText = ShownText(previewText_);
        out << '\n' << HostText("Preview:") << '\n';
        std::size_t start = 0;
        while (start <= previewText.size()) {
            const std::size_t end = previewText.find('\n', start);
            // On the last line end is npos, and substr cuts the oversized length at the end of the
            // text. For "a\nb" the first round prints a and moves start to 2, the second prints b
            // and leaves the loop.
            out << "  " << previewText.substr(start, end - start) << '\n';
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
}

} // namespace cli
