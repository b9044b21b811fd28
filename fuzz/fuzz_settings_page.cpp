// Drives the settings page as a host does: the page is shown, the user picks an instrument type and
// types into the text rows, the host validates and applies it, then shows it again.
//
// Input: six bytes of stored settings (FuzzHost.h), one byte for the instrument type the user picks,
// one byte for the standard-header row (low two bits: its value; bit 2: the view keeps the combo
// items), then texts separated by LF: the first four go to rows 1 to 4, each later one replaces the
// text of the next row in turn. Bytes outside printable ASCII stand for awkward wide characters.
#include "FuzzHost.h"

#include "hostkit/Reserved.h"
#include "hostkit/Text.h"
#include "parsers/DeviceType.h"
#include "parsers/FormatFacts.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <string>

namespace {

using fuzzhost::Fail;

// A stored or chosen instrument number as the module's type.
EDeviceType TypeOf(int number) { return static_cast<EDeviceType>(number); }
bool IsM5(int number) { return TypeOf(number) == EDeviceType::M5; }
bool IsRec500(int number) { return TypeOf(number) == EDeviceType::REC500; }
// The types whose page shows the name and code rows and the preview.
bool IsLayoutType(int number) { return IsRec500(number) || IsM5(number); }

// Digits of other scripts, signs and blanks that a lenient number reader might take.
const char16_t kAwkward[] = {
    u'\t',  u'\v',  u'\f',  u'\r',  0x00A0, 0x0660, 0x0661, 0x06F1, 0x0966, 0xFF10, 0xFF11, 0x2212,
    0xFE63, 0xFF0B, 0xFF0D, 0x3000, 0x2007, 0x200B, 0xFEFF, 0xD800, 0xDC00, 0x00B2, 0x00B9, 0x2460,
    0x0410, 0xFFFF, 0x0001, 0x007F, 0x0085, 0x1680, 0x2028, 0x00AD, u'0',   u'9',   u'+',   u'-',
};

char16_t Decode(std::uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F)
        return byte;
    // The modulus picks an entry for any byte outside printable ASCII: the table has 36 entries,
    // so 0x80 (128) takes index 128 % 36 = 20. No entry is 0, so a decoded text never holds a NUL
    // that would cut it short in GetRowText. The last four entries are ASCII digits and signs, so
    // such bytes can also form numbers the page must accept.
    return kAwkward[byte % (sizeof kAwkward / sizeof kAwkward[0])];
}

// The page's number rule: an optional sign, one or more ASCII digits, nothing else, in range.
bool StrictNumber(const std::u16string& text, int& value) {
    std::size_t i = 0;
    bool negative = false;
    // At most one sign is taken. In "+-5" the second sign reaches the digit loop and is refused
    // there; a sign alone or an empty text ends at the test below.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        v = v * 10 + (text[i] - u'0');
        // Stopping here keeps v small however many digits follow, so the multiplication cannot
        // overflow. 2147483648 itself must pass for now, because with a minus sign it is INT_MIN;
        // without one the range test at the end refuses it.
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    // Written only on success. RowNumber and the expected settings after Apply rely on a refused
    // text leaving the caller's value as it was.
    value = static_cast<int>(v);
    return true;
}

// The layout rule as the page states it, in 64-bit arithmetic: name and code each at least one
// position long, sharing none, and neither ending past the width (starts are not checked from below).
bool LayoutFits(long long ps, long long pl, long long cs, long long cl, int width) {
    if (pl < 1 || cl < 1)
        return false;
    const long long pe = ps + pl - 1;
    const long long ce = cs + cl - 1;
    const bool apart = pe < cs || ce < ps;
    return apart && std::max(pe, ce) <= width;
}

// The width of the point text that the stored type's layout is measured against.
int FieldWidth(int storedType) {
    return IsM5(storedType) ? format_facts::kM5PointTextWidth : format_facts::kRec500PointTextWidth;
}

const std::u16string kInvalidLayout = u"НЕКОРРЕКТНЫЙ ФОРМАТ!!!";

class CView : public hostkit::CPropertyListViewBase {
public:
    // What the rows hold now. The target overwrites rowText and comboValue to play the user, while
    // addedText and addedCombo keep what the page first showed, for CheckPage.
    std::map<int, std::u16string> rowText;
    std::map<int, int> comboValue;
    // A row that never got an EnableRow reads as false here, so it counts as disabled in
    // CheckRowStates.
    std::map<int, bool> enabled;
    std::map<int, std::u16string> addedText;
    std::map<int, int> addedCombo;
    std::map<int, std::vector<int>> itemValues;
    bool previewShown = false;
    int previewUpdates = 0;
    // Raised by every view operation except the reserved ones, reads included, so an unchanged
    // count proves that the page did not touch the view.
    int calls = 0;
    int messages = 0;
    std::u16string message, caption;
    bool keepItems = false;
    std::vector<Plugin::IComboItem*> keptItems;
    // The stored type, which decides the preview gate and the field width.
    int storedType = 0;

    ~CView() {
        // Release must report that the item is destroyed: by now the enumerator is long done with
        // it, so the view's reference has to be the last. The view must therefore die before the
        // plug-in does.
        for (Plugin::IComboItem* item : keptItems)
            if (!item->Release())
                Fail("a combo item outlived the view's last reference");
    }
    void OnReserved(const char* operation) override { Fail(std::string("view ") + operation + " called"); }

    void AddGroup(const Plugin::WChar* text) override {
        ++calls;
        fuzzhost::Touch(text, "AddGroup");
    }
    void AddEditRow(int rowId, bool, const Plugin::WChar* text, const Plugin::WChar* valueText) override {
        ++calls;
        fuzzhost::Touch(text, "AddEditRow");
        // A second row with the same id fails as well, since addedText already has an entry for
        // it.
        if (rowId < 1 || rowId > 4 || addedText.count(rowId))
            Fail("AddEditRow for row " + std::to_string(rowId));
        addedText[rowId] = rowText[rowId] = fuzzhost::Touch(valueText, "AddEditRow");
    }
    bool AddComboRow(int rowId, bool, const Plugin::WChar* text,
                     Plugin::IEnumerator<Plugin::IComboItem*>* items, int currentValue) override {
        ++calls;
        fuzzhost::Touch(text, "AddComboRow");
        if ((rowId != 0 && rowId != 5) || addedCombo.count(rowId) || items == nullptr)
            Fail("AddComboRow for row " + std::to_string(rowId));
        std::vector<int>& values = itemValues[rowId];
        for (items->Reset(); items->HasCurrent(); items->MoveNext()) {
            Plugin::IComboItem* item = items->GetCurrent();
            if (item == nullptr)
                Fail("null combo item");
            values.push_back(item->GetValue());
            const hostkit::UniqueHostString itemText(item->GetText());
            if (itemText == nullptr || itemText.get()[0] == u'\0')
                Fail("combo item without a text");
            if (keepItems) {
                // The view never releases what GetCurrent returns, so an item it wants to keep
                // beyond this call needs a reference of its own, given back in the destructor.
                item->AddRef();
                keptItems.push_back(item);
            }
            // The page should offer four items at most (see CheckPage); the bound ends the loop at
            // the ninth when MoveNext never reaches an end.
            if (values.size() > 8)
                Fail("endless combo item enumerator");
        }
        addedCombo[rowId] = comboValue[rowId] = currentValue;
        return true;
    }
    void EnableRow(int rowId, bool isEnabled) override {
        ++calls;
        // Row 0 picks the instrument type and may never be disabled.
        if (rowId < 0 || rowId > 5 || (rowId == 0 && !isEnabled))
            Fail("EnableRow(" + std::to_string(rowId) + ")");
        enabled[rowId] = isEnabled;
    }
    void GetRowText(int rowId, Plugin::HostString* text) override {
        ++calls;
        if (rowId < 1 || rowId > 4 || text == nullptr)
            Fail("GetRowText for row " + std::to_string(rowId));
        *text = hostkit::AllocHostString(rowText[rowId].c_str()); // up to a NUL, as a text box holds it
    }
    void GetComboValue(int rowId, int* value) override {
        ++calls;
        if ((rowId != 0 && rowId != 5) || value == nullptr)
            Fail("GetComboValue for row " + std::to_string(rowId));
        *value = comboValue[rowId];
    }
    void ShowMessage(const Plugin::WChar* text, const Plugin::WChar* title) override {
        ++calls;
        ++messages;
        message = fuzzhost::Touch(text, "ShowMessage");
        caption = fuzzhost::Touch(title, "ShowMessage");
    }
    void ShowPreview(bool show) override {
        ++calls;
        previewShown = show;
    }
    void SetPreviewText(const Plugin::WChar* text) override {
        ++calls;
        ++previewUpdates;
        // The text is judged against the rows as they stand during this call, so the page has to
        // add its rows before it sets the preview, and the target has to change a row before it
        // reports the change.
        CheckPreview(fuzzhost::Touch(text, "SetPreviewText"));
    }

    // The number a row holds for the preview and the layout check: -1 when it holds none.
    int RowNumber(int rowId) {
        // StrictNumber leaves this -1 in place when it refuses the text.
        int value = -1;
        StrictNumber(rowText[rowId], value);
        return value;
    }

    // Nothing is gated or tested as the page type and the rows stand now.
    void CheckRowStates() {
        // The row states follow the type picked on the page, whereas CheckPreview takes its gate
        // and width from the stored type; the two differ once the user has picked another type.
        const int page = comboValue[0];
        const bool rows = IsLayoutType(page);
        for (int row = 1; row <= 4; ++row)
            if (enabled[row] != rows)
                Fail("row " + std::to_string(row) + " enabled wrongly for page type " + std::to_string(page));
        if (enabled[5] != IsM5(page) || previewShown != rows)
            Fail("row 5 or the preview shown wrongly for page type " + std::to_string(page));
    }

private:
    void CheckPreview(const std::u16string& text) {
        if (!IsLayoutType(storedType))
            Fail("preview text set for stored type " + std::to_string(storedType));
        const std::u16string heading =
            IsRec500(comboValue[0]) ? u"Формат для Elta REC500:\n   0001 " : u"Формат для M5:\n";
        if (text.compare(0, heading.size(), heading) != 0)
            Fail("preview without its heading");
        const std::u16string row = text.substr(heading.size());
        const int width = FieldWidth(storedType);
        const long long ps = RowNumber(1), pl = RowNumber(2), cs = RowNumber(3), cl = RowNumber(4);
        if (!LayoutFits(ps, pl, cs, cl, width)) {
            if (row != kInvalidLayout)
                Fail("preview of a layout that does not fit");
            return;
        }
        // A start below 1 passes the layout rule; the row may then be marked or refused.
        if (row == kInvalidLayout && (ps < 1 || cs < 1))
            return;
        std::u16string expected(static_cast<std::size_t>(width), u'*');
        for (long long p = ps < 1 ? 1 : ps; p <= ps + pl - 1 && p <= width; ++p)
            expected[static_cast<std::size_t>(p - 1)] = u'P';
        for (long long p = cs < 1 ? 1 : cs; p <= cs + cl - 1 && p <= width; ++p)
            expected[static_cast<std::size_t>(p - 1)] = u'C';
        if (row != expected)
            Fail("preview row differs from the layout");
    }
};

// Call it right after Initialize, before the target plays the user, because it also checks the row
// states and the number of preview updates so far.
void CheckPage(CView& view, const fuzzhost::StoredSettings& settings) {
    const int values[] = {settings.pointStart, settings.pointLen, settings.codeStart, settings.codeLen};
    for (int row = 1; row <= 4; ++row) {
        // A row the page never added yields an empty text here, which equals no number.
        const std::string shown(view.addedText[row].begin(), view.addedText[row].end());
        if (shown != std::to_string(values[row - 1]))
            Fail("row " + std::to_string(row) + " shows " + shown);
    }
    // The size is tested first because operator[] would insert a missing row. A stored header
    // value other than 1 must show as 0.
    if (view.addedCombo.size() != 2 || view.addedCombo[0] != settings.deviceType ||
        view.addedCombo[5] != (settings.checkStandardHeader == 1 ? 1 : 0))
        Fail("combo rows show other values than the settings");
    if (view.itemValues[0] != std::vector<int>{0, 1, 2, 3} || view.itemValues[5] != std::vector<int>{0, 1})
        Fail("combo rows offer other items");
    view.CheckRowStates();
    // A layout type needs exactly one update. For the other types CheckPreview has already failed
    // on any update at all.
    if (IsLayoutType(settings.deviceType) != (view.previewUpdates == 1))
        Fail("preview text set wrongly when the page was shown");
}

// What SaveSettings yields after the page has been applied.
fuzzhost::StoredSettings Save(Plugin::IGroundBasedMIP* plugin) {
    fuzzhost::CSettingsStore store{fuzzhost::StoredSettings()};
    plugin->SaveSettings(&store);
    // The count guards against a setting left unwritten, which would otherwise keep its default in
    // saved and might pass for a real value.
    if (store.writes != 6)
        Fail("SaveSettings wrote " + std::to_string(store.writes) + " values");
    return store.saved;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzhost::StoredSettings stored = fuzzhost::DecodeSettings(data, size);
    const std::uint8_t pageByte = size > 0 ? data[0] : 0;
    const std::uint8_t rowByte = size > 1 ? data[1] : 0;
    const std::size_t skip = size < 2 ? size : 2;
    data += skip;
    size -= skip;

    fuzzhost::CPlugin plugin;
    {
        fuzzhost::CSettingsStore store(stored);
        plugin->LoadSettings(&store);
    }
    Plugin::IPropertyListViewController* page = plugin->GetPropertyListViewController();
    if (page == nullptr || page != plugin->GetPropertyListViewController())
        Fail("no stable settings page controller");

    fuzzhost::StoredSettings applied;
    {
        CView view;
        view.storedType = stored.deviceType;
        view.keepItems = (rowByte & 0x04) != 0;
        page->Initialize(&view);
        CheckPage(view, stored);

        // The user picks an instrument type.
        view.comboValue[0] = fuzzhost::DecodeDeviceType(pageByte);
        if (!page->OnValueChanged(0))
            Fail("OnValueChanged(0) refused");
        view.CheckRowStates();

        static const int kRow5[] = {0, 1, 2, -1};
        view.comboValue[5] = kRow5[rowByte % 4];
        int before = view.calls;
        if (!page->OnValueChanged(5) || view.calls != before)
            Fail("OnValueChanged(5) did more than answer true");

        // The user types into the text rows.
        std::size_t start = 0;
        for (int k = 0; start <= size && k < 16; ++k) {
            std::size_t end = start;
            while (end < size && data[end] != '\n')
                ++end;
            std::u16string text;
            for (std::size_t i = start; i < end; ++i)
                text += Decode(data[i]);
            start = end + 1;
            const int row = 1 + k % 4;
            view.rowText[row] = text;
            const int messages = view.messages;
            int value = 0;
            const bool number = StrictNumber(text, value);
            if (page->OnValueChanged(row) != number)
                Fail("OnValueChanged(" + std::to_string(row) + ") judged a text wrongly");
            if (view.messages != messages + (number ? 0 : 1) ||
                (!number && (view.message != u"Неверное числовое значение" || view.caption != u"Ошибка")))
                Fail("wrong message for a text row");
            if (end >= size)
                break;
        }

        for (int row : {-1, 6, INT_MIN, INT_MAX}) {
            before = view.calls;
            if (!page->OnValueChanged(row) || view.calls != before)
                Fail("OnValueChanged for an unknown row did more than answer true");
        }

        const int messages = view.messages;
        const int pageType = view.comboValue[0];
        const bool fits =
            !IsRec500(pageType) || LayoutFits(view.RowNumber(1), view.RowNumber(2), view.RowNumber(3),
                                              view.RowNumber(4), FieldWidth(stored.deviceType));
        if (page->Validate() != fits)
            Fail("Validate judged the layout wrongly");
        if (view.messages != messages + (fits ? 0 : 1) ||
            (!fits && (view.message != u"Неверные настройки формата" || view.caption != u"Ошибка")))
            Fail("wrong message from Validate");

        page->Apply();
        page->Notify(static_cast<int>(rowByte));
        applied = Save(plugin.operator->());
        fuzzhost::StoredSettings expected = stored;
        expected.deviceType = pageType;
        int* members[] = {&expected.pointStart, &expected.pointLen, &expected.codeStart, &expected.codeLen};
        for (int row = 1; row <= 4; ++row)
            StrictNumber(view.rowText[row], *members[row - 1]);
        expected.checkStandardHeader = view.comboValue[5] == 1 ? 1 : 0;
        if (applied.deviceType != expected.deviceType || applied.pointStart != expected.pointStart ||
            applied.pointLen != expected.pointLen || applied.codeStart != expected.codeStart ||
            applied.codeLen != expected.codeLen ||
            applied.checkStandardHeader != expected.checkStandardHeader)
            Fail("Apply took other values than the page held");
    }

    // The page shown again shows what was applied.
    CView again;
    again.storedType = applied.deviceType;
    page->Initialize(&again);
    CheckPage(again, applied);
    const int messages = again.messages;
    const bool fits =
        !IsRec500(applied.deviceType) || LayoutFits(applied.pointStart, applied.pointLen, applied.codeStart,
                                                    applied.codeLen, FieldWidth(applied.deviceType));
    if (page->Validate() != fits || again.messages != messages + (fits ? 0 : 1))
        Fail("Validate of the applied page judged wrongly");
    return 0;
}
