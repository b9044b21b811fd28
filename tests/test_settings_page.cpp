// The settings page as a host sees it: the controller driven through a recording view.
#include "support/TestHost.h"

#include "platform/HostString.h"
#include "plugin/ComboItem.h"
#include "plugin/Enumerator.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <set>

using testhost::CPluginHolder;
using testhost::CSettingsStore;
using testhost::CTestView;
using testhost::Utf16;
using testhost::Utf8;

namespace {

using Entries = std::vector<std::string>;

const std::string kRec500Heading = "Формат для Elta REC500:\n   0001 ";
const std::string kM5Heading = "Формат для M5:\n";
const std::string kBadNumber = "ShowMessage(Неверное числовое значение,Ошибка)";
const std::string kBadFormat = "ShowMessage(Неверные настройки формата,Ошибка)";

const Entries kRowStatesOff = {"GetComboValue(0)",   "EnableRow(1,false)", "EnableRow(2,false)",
                               "EnableRow(3,false)", "EnableRow(4,false)", "ShowPreview(false)",
                               "EnableRow(5,false)"};
const Entries kReadLayout = {"GetRowText(1)", "GetRowText(2)", "GetRowText(3)", "GetRowText(4)"};

Entries Concat(std::initializer_list<Entries> parts) {
    Entries out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A plug-in with stored settings and a view on which its page is opened.
class SettingsPage : public ::testing::Test {
protected:
    // Loads the settings, opens the page and forgets the calls that opening made.
    void Open(const std::map<std::u16string, int>& stored = {}, CTestView* onView = nullptr) {
        plugin.Configure(stored);
        Page()->Initialize(onView ? onView : &view);
        view.log.Clear();
    }

    Plugin::IPropertyListViewController* Page() { return plugin->GetPropertyListViewController(); }

    // The six stored values, in key order, as SaveSettings writes them.
    std::vector<int> Saved() {
        CSettingsStore store;
        plugin->SaveSettings(&store);
        return {store.values[u"DeviceType"], store.values[u"PointStart"], store.values[u"PointLen"],
                store.values[u"CodeStart"],  store.values[u"CodeLen"],    store.values[u"CheckSTNDEF_M5"]};
    }

    void TypeLayout(const char16_t* pointStart, const char16_t* pointLen, const char16_t* codeStart,
                    const char16_t* codeLen) {
        view.rowText[1] = pointStart;
        view.rowText[2] = pointLen;
        view.rowText[3] = codeStart;
        view.rowText[4] = codeLen;
    }

    CPluginHolder plugin;
    CTestView view;
};

TEST_F(SettingsPage, InitializeWithDefaultsBuildsTheRowsInOrder) {
    plugin.Configure({});
    Page()->Initialize(&view);
    const Entries expected =
        Concat({{"AddGroup(Тип прибора)",
                 "AddComboRow(0,true,Тип прибора,[0:Elta R4;1:Elta R5;2:Elta REC500;3:M5],0)",
                 "AddGroup(Чтение имени для Elta REC500 & M5)", "AddEditRow(1,true,Начало,1)",
                 "AddEditRow(2,true,Длина,5)", "AddGroup(Чтение кода для Elta REC500 & M5)",
                 "AddEditRow(3,true,Начало,10)", "AddEditRow(4,true,Длина,5)", "AddGroup(Настройки для M5)",
                 "AddComboRow(5,true,Стандартный заголовок,[0:Нет;1:Да],0)"},
                kRowStatesOff});
    EXPECT_EQ(view.log.Entries(), expected);
    EXPECT_TRUE(view.ledger.Balanced());
}

TEST_F(SettingsPage, InitializeShowsStoredValuesInDecimal) {
    plugin.Configure({{u"DeviceType", 3},
                      {u"PointStart", -3},
                      {u"PointLen", INT_MIN},
                      {u"CodeStart", INT_MAX},
                      {u"CodeLen", 0},
                      {u"CheckSTNDEF_M5", 1}});
    Page()->Initialize(&view);
    const auto added = view.log.Filter([](const std::string& e) { return e.rfind("Add", 0) == 0; });
    ASSERT_EQ(added.size(), 10u);
    EXPECT_EQ(added[1], "AddComboRow(0,true,Тип прибора,[0:Elta R4;1:Elta R5;2:Elta REC500;3:M5],3)");
    EXPECT_EQ(added[3], "AddEditRow(1,true,Начало,-3)");
    EXPECT_EQ(added[4], "AddEditRow(2,true,Длина,-2147483648)");
    EXPECT_EQ(added[6], "AddEditRow(3,true,Начало,2147483647)");
    EXPECT_EQ(added[7], "AddEditRow(4,true,Длина,0)");
    EXPECT_EQ(added[9], "AddComboRow(5,true,Стандартный заголовок,[0:Нет;1:Да],1)");
}

struct InitialCase {
    int storedType;
    bool layoutRows; // rows 1 to 4 and the preview area
    bool m5Row;
    std::string preview; // empty: SetPreviewText not called
};

TEST_F(SettingsPage, InitialRowStatesAndPreviewFollowTheStoredType) {
    const InitialCase cases[] = {
        {0, false, false, ""},
        {1, false, false, ""},
        {2, true, false, kRec500Heading + "PPPPP****CCCCC**************"},
        {3, true, true, kM5Heading + "PPPPP****CCCCC*************"},
        {7, false, false, ""}, // no item carries it; the view reports it back as the page type
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedType);
        CPluginHolder fresh;
        CTestView page;
        fresh.Configure({{u"DeviceType", c.storedType}});
        fresh->GetPropertyListViewController()->Initialize(&page);
        for (int row = 1; row <= 4; ++row)
            EXPECT_EQ(page.enabled.at(row), c.layoutRows) << row;
        EXPECT_EQ(page.enabled.at(5), c.m5Row);
        EXPECT_EQ(page.enabled.count(0), 0u); // row 0 is never disabled
        EXPECT_EQ(page.previewShown, c.layoutRows);
        const auto set =
            page.log.Filter([](const std::string& e) { return e.rfind("SetPreviewText", 0) == 0; });
        if (c.preview.empty()) {
            EXPECT_TRUE(set.empty());
        } else {
            EXPECT_EQ(set, Entries{"SetPreviewText(" + c.preview + ")"});
            // The preview is built last, after the row states.
            EXPECT_EQ(page.log.Entries().back(), set.back());
        }
    }
}

TEST_F(SettingsPage, PageTypeDrivesRowStatesWhileStoredTypeGatesThePreview) {
    Open(); // stored type 0
    view.comboValue[0] = 2;
    EXPECT_TRUE(Page()->OnValueChanged(0));
    EXPECT_EQ(view.log.Entries(),
              (Entries{"GetComboValue(0)", "EnableRow(1,true)", "EnableRow(2,true)", "EnableRow(3,true)",
                       "EnableRow(4,true)", "ShowPreview(true)", "EnableRow(5,false)"}));

    // Stored REC500, page switched to M5: M5 heading over the REC500 field width.
    CPluginHolder rec500;
    CTestView page;
    rec500.Configure({{u"DeviceType", 2}});
    rec500->GetPropertyListViewController()->Initialize(&page);
    page.log.Clear();
    page.comboValue[0] = 3;
    EXPECT_TRUE(rec500->GetPropertyListViewController()->OnValueChanged(0));
    const Entries expected =
        Concat({{"GetComboValue(0)", "EnableRow(1,true)", "EnableRow(2,true)", "EnableRow(3,true)",
                 "EnableRow(4,true)", "ShowPreview(true)", "EnableRow(5,true)"},
                kReadLayout,
                {"GetComboValue(0)", "SetPreviewText(" + kM5Heading + "PPPPP****CCCCC**************)"}});
    EXPECT_EQ(page.log.Entries(), expected);
}

// One row text and what the page makes of it.
struct NumberCase {
    std::u16string text;
    bool accepted;
    int value;
};

std::u16string Repeat(char16_t c, std::size_t count) { return std::u16string(count, c); }

TEST_F(SettingsPage, TextRowsAcceptStrictIntegersOnly) {
    const NumberCase cases[] = {
        {u"+7", true, 7},
        {u"-3", true, -3},
        {u"0042", true, 42},
        {u"0", true, 0},
        {u"-0", true, 0},
        {u"2147483647", true, INT_MAX},
        {u"-2147483648", true, INT_MIN},
        {Repeat(u'0', 5000) + u"7", true, 7},
        {u"", false, 0},
        {u"-", false, 0},
        {u"+", false, 0},
        {u" 7", false, 0},
        {u"7 ", false, 0},
        {u"\t7", false, 0},
        {u"7a", false, 0},
        {u"x", false, 0},
        {u"2147483648", false, 0},
        {u"-2147483649", false, 0},
        {u"4294967303", false, 0}, // wraps to 7 in 32 bits
        {u"+-7", false, 0},
        {u"--7", false, 0},
        {u"7-", false, 0},
        {u"1e3", false, 0},
        {u"0x10", false, 0},
        {u"7.0", false, 0},
        {u"1,000", false, 0},
        {u"\u0663", false, 0},  // ARABIC-INDIC DIGIT THREE
        {u"\uFF17", false, 0},  // FULLWIDTH DIGIT SEVEN
        {u"\u0137", false, 0},  // narrowed to one byte it would read as 7
        {u"4\u0132", false, 0}, // LATIN CAPITAL LIGATURE IJ: narrowed to one byte, 42
        {u"\u2212"
         u"7",
         false, 0}, // MINUS SIGN
        {u"1" + Repeat(u'0', 100000), false, 0},
    };
    Open({{u"PointStart", 99}});
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.text.substr(0, 40)));
        view.rowText[1] = c.text;
        view.log.Clear();
        EXPECT_EQ(Page()->OnValueChanged(1), c.accepted);
        // Stored type 0: no preview; a refused text gets exactly the message.
        const Entries expected = c.accepted ? Entries{"GetRowText(1)"} : Entries{"GetRowText(1)", kBadNumber};
        EXPECT_EQ(view.log.Entries(), expected);

        Page()->Apply();
        EXPECT_EQ(Saved()[1], c.accepted ? c.value : 99);
        // Start over from the stored 99 for the next text.
        plugin.Configure({{u"PointStart", 99}});
    }
}

// Whatever a user types, a row is either read as the number it spells or refused with the message.
TEST_F(SettingsPage, AnyRowTextIsANumberOrRefused) {
    const std::u16string alphabet = u"0123456789+- \t.ea\u0663\uFF10\u00A0\u0131\u012B";
    std::mt19937 random(20240607);
    std::vector<std::u16string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::u16string text;
        const std::size_t length = random() % 14;
        for (std::size_t k = 0; k < length; ++k)
            text += alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    texts.push_back(Repeat(u'9', 1 << 20));
    texts.push_back(u"-" + Repeat(u'0', 1 << 20) + u"1");
    texts.push_back(Repeat(u'\u0663', 1 << 16));

    Open({{u"DeviceType", 2}, {u"PointStart", 99}});
    for (const auto& text : texts) {
        const std::string ascii = Utf8(text);
        SCOPED_TRACE(ascii.substr(0, 40));
        const std::size_t digits = !ascii.empty() && (ascii[0] == '+' || ascii[0] == '-') ? 1 : 0;
        bool expectNumber =
            ascii.size() > digits && ascii.find_first_not_of("0123456789", digits) == std::string::npos;
        long long expected = 0;
        if (expectNumber) {
            errno = 0;
            expected = std::strtoll(ascii.c_str(), nullptr, 10);
            expectNumber = errno == 0 && expected >= INT_MIN && expected <= INT_MAX;
        }
        view.rowText[1] = text;
        view.log.Clear();
        const bool accepted = Page()->OnValueChanged(1);
        EXPECT_EQ(accepted, expectNumber);
        const auto& log = view.log.Entries();
        EXPECT_EQ(std::count(log.begin(), log.end(), kBadNumber), accepted ? 0 : 1);
        // With the stored REC500 type an accepted row refreshes the preview, whose row stays 28 wide or
        // reports the layout as wrong.
        if (accepted) {
            const std::string preview = Utf8(view.previewText);
            ASSERT_EQ(preview.rfind(kRec500Heading, 0), 0u);
            const std::u16string row = view.previewText.substr(Utf16(kRec500Heading).size());
            EXPECT_TRUE(row.size() == 28 || row == u"НЕКОРРЕКТНЫЙ ФОРМАТ!!!") << preview;
        }
        Page()->Apply();
        EXPECT_EQ(Saved()[1], expectNumber ? expected : 99);
        plugin.Configure({{u"DeviceType", 2}, {u"PointStart", 99}});
    }
}

// A host whose GetRowText answers no string for some rows, and whose GetComboValue may answer nothing.
class CSparseView : public CTestView {
public:
    std::set<int> nullRows;
    bool silentCombo = false;

    void GetRowText(int rowId, Plugin::HostString* text) override {
        if (nullRows.count(rowId) == 0) {
            CTestView::GetRowText(rowId, text);
            return;
        }
        log.Add("GetRowText(" + std::to_string(rowId) + ")");
        *text = nullptr;
    }
    void GetComboValue(int rowId, int* value) override {
        if (!silentCombo)
            CTestView::GetComboValue(rowId, value);
    }
};

TEST_F(SettingsPage, ARowWithoutTextIsNotANumber) {
    CSparseView sparse;
    sparse.nullRows = {1, 4};
    Open({{u"DeviceType", 2}, {u"PointStart", 7}, {u"CodeLen", 8}}, &sparse);
    // Opening already read the rows: both null rows count as -1, so the length makes the layout wrong.
    EXPECT_EQ(Utf8(sparse.previewText), kRec500Heading + "НЕКОРРЕКТНЫЙ ФОРМАТ!!!");

    sparse.log.Clear();
    EXPECT_FALSE(Page()->OnValueChanged(1));
    EXPECT_EQ(sparse.log.Entries(), (Entries{"GetRowText(1)", kBadNumber}));
    EXPECT_FALSE(Page()->Validate());

    sparse.rowText[2] = u"3";
    sparse.rowText[3] = u"11";
    Page()->Apply();
    EXPECT_EQ(Saved(), (std::vector<int>{2, 7, 3, 11, 8, 0}));
}

TEST_F(SettingsPage, ComboValueIsZeroWhenTheHostWritesNone) {
    CSparseView sparse;
    sparse.silentCombo = true;
    Open({{u"DeviceType", 3}, {u"CheckSTNDEF_M5", 1}}, &sparse);
    EXPECT_FALSE(sparse.enabled.at(1)); // page type read as 0
    Page()->Apply();
    EXPECT_EQ(Saved(), (std::vector<int>{0, 1, 5, 10, 5, 0}));
}

TEST_F(SettingsPage, EditedRowRefreshesThePreviewOnlyForAStoredLayoutType) {
    Open({{u"DeviceType", 3}});
    view.rowText[1] = u"+3";
    EXPECT_TRUE(Page()->OnValueChanged(1));
    const Entries expected =
        Concat({{"GetRowText(1)"},
                kReadLayout,
                {"GetComboValue(0)", "SetPreviewText(" + kM5Heading + "**PPPPP**CCCCC*************)"}});
    EXPECT_EQ(view.log.Entries(), expected);

    // A start below 1 passes the layout test; the marks stay inside the row.
    view.rowText[1] = u"-2";
    EXPECT_TRUE(Page()->OnValueChanged(1));
    EXPECT_EQ(Utf8(view.previewText), kM5Heading + "PP*******CCCCC*************");

    // A refused text leaves the preview as it was.
    view.log.Clear();
    view.rowText[2] = u"5x";
    EXPECT_FALSE(Page()->OnValueChanged(2));
    EXPECT_EQ(view.log.Entries(), (Entries{"GetRowText(2)", kBadNumber}));
}

TEST_F(SettingsPage, OtherRowsNeedNoWork) {
    Open({{u"DeviceType", 3}});
    for (int row : {5, 6, -1, INT_MAX}) {
        EXPECT_TRUE(Page()->OnValueChanged(row)) << row;
        EXPECT_TRUE(view.log.Entries().empty()) << row;
    }
    Page()->Notify(0);
    Page()->Notify(-1);
    EXPECT_TRUE(view.log.Entries().empty());
}

struct ValidateCase {
    int storedType, pageType;
    const char16_t *pointStart, *pointLen, *codeStart, *codeLen;
    bool accepted;
};

TEST_F(SettingsPage, ValidateTestsTheLayoutForREC500Only) {
    const ValidateCase cases[] = {
        {3, 3, u"1", u"5", u"3", u"5", true},   // M5: overlap is not tested
        {0, 0, u"x", u"", u"-", u"0", true},    // R4: nothing is tested
        {0, 1, u"x", u"", u"-", u"0", true},    // R5
        {0, 2, u"1", u"5", u"10", u"5", true},  // stored type is not the page type
        {0, 2, u"1", u"", u"10", u"5", false},  // empty length row
        {0, 2, u"1", u"5", u"10", u"0", false}, // zero length
        {0, 2, u"1", u"5", u"5", u"5", false},  // shared position
        {2, 2, u"1", u"5", u"24", u"5", true},  // code ends at 28
        {3, 2, u"1", u"5", u"24", u"5", false}, // the stored M5 field is 27 wide
        {0, 2, u"x", u"5", u"10", u"5", true},  // unreadable start: -1 passes the test
        {0, 2, u"2147483647", u"2147483647", u"1", u"5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.storedType << "/" << c.pageType << ": " << Utf8(c.pointStart) << ","
                     << Utf8(c.pointLen) << "," << Utf8(c.codeStart) << "," << Utf8(c.codeLen));
        Open({{u"DeviceType", c.storedType}});
        view.comboValue[0] = c.pageType;
        TypeLayout(c.pointStart, c.pointLen, c.codeStart, c.codeLen);
        view.log.Clear();
        EXPECT_EQ(Page()->Validate(), c.accepted);
        Entries expected = {"GetComboValue(0)"};
        if (c.pageType == 2)
            expected = Concat({expected, kReadLayout});
        if (!c.accepted)
            expected.push_back(kBadFormat);
        EXPECT_EQ(view.log.Entries(), expected);
        // Validate changes nothing.
        EXPECT_EQ(Saved()[0], c.storedType);
    }
}

TEST_F(SettingsPage, ApplyKeepsTheMemberOfAnUnreadableRow) {
    Open({{u"DeviceType", 2}, {u"PointStart", 4}});
    view.comboValue[0] = 3;
    view.comboValue[5] = 1;
    TypeLayout(u"x", u"6", u"+12", u"007");
    view.log.Clear();
    Page()->Apply();
    EXPECT_EQ(view.log.Entries(), Concat({{"GetComboValue(0)"}, kReadLayout, {"GetComboValue(5)"}}));
    EXPECT_EQ(Saved(), (std::vector<int>{3, 4, 6, 12, 7, 1}));

    // Only the value 1 of row 5 sets the option.
    view.comboValue[5] = 2;
    Page()->Apply();
    EXPECT_EQ(Saved()[5], 0);
}

// A host that looks at the items during AddComboRow and checks the module still holds them.
class CProbingView : public CTestView {
public:
    std::vector<int> counts;

    bool AddComboRow(int rowId, bool flag, const Plugin::WChar* caption,
                     Plugin::IEnumerator<Plugin::IComboItem*>* items, int currentValue) override {
        int count = 0;
        for (items->Reset(); items->HasCurrent(); items->MoveNext()) {
            Plugin::IComboItem* item = items->GetCurrent();
            if (item == nullptr) {
                ADD_FAILURE() << "no current item while HasCurrent answers true, row " << rowId;
                break;
            }
            item->AddRef();
            EXPECT_FALSE(item->Release()); // the module's own reference is still there
            ++count;
        }
        // At the end MoveNext stays at the end; Reset starts over.
        items->MoveNext();
        EXPECT_FALSE(items->HasCurrent());
        EXPECT_EQ(items->GetCurrent(), nullptr);
        items->Reset();
        EXPECT_TRUE(items->HasCurrent());
        counts.push_back(count);
        return CTestView::AddComboRow(rowId, flag, caption, items, currentValue);
    }
};

TEST_F(SettingsPage, ComboItemsLiveOnlyAsLongAsTheViewHoldsThem) {
    // Not kept: every item is gone after AddComboRow (the sanitizer build reports a leak otherwise).
    {
        CProbingView probing;
        Open({}, &probing);
        EXPECT_EQ(probing.counts, (std::vector<int>{4, 2}));
        EXPECT_TRUE(probing.keptItems.empty());
    }

    // Kept: the items stay usable, and the view's reference is the only one left.
    CTestView keeping;
    keeping.keepItems = true;
    Open({{u"DeviceType", 2}}, &keeping);
    ASSERT_EQ(keeping.keptItems.size(), 6u);
    const std::pair<int, std::u16string> expected[] = {{0, u"Elta R4"}, {1, u"Elta R5"}, {2, u"Elta REC500"},
                                                       {3, u"M5"},      {0, u"Нет"},     {1, u"Да"}};
    for (std::size_t i = 0; i < 6; ++i) {
        Plugin::IComboItem* item = keeping.keptItems[i];
        EXPECT_EQ(item->GetValue(), expected[i].first);
        platform::CHostString text(item->GetText());
        platform::CHostString again(item->GetText());
        EXPECT_EQ(text.Str(), expected[i].second);
        EXPECT_NE(text.Get(), again.Get()); // a new string for every call
    }
    // Release the type items here (each answers that it was destroyed); the view's destructor
    // releases the rest.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(keeping.keptItems.front()->Release());
        keeping.keptItems.erase(keeping.keptItems.begin());
    }
    EXPECT_TRUE(keeping.ledger.Balanced());
}

TEST(ComboItem, CountsPlainReferences) {
    auto* item = new Plugin::Detail::CComboItem(-4, u"текст");
    item->AddRef(); // the creator's first reference
    item->AddRef();
    EXPECT_FALSE(item->Release());
    EXPECT_EQ(item->GetValue(), -4);
    platform::CHostString text(item->GetText());
    EXPECT_EQ(text.Str(), u"текст");
    EXPECT_TRUE(item->Release());
}

TEST(ComboItem, EnumeratorWalksTheArrayWithoutReferences) {
    std::vector<Plugin::IComboItem*> none;
    Plugin::CEnumeratorImpl<std::vector<Plugin::IComboItem*>> empty(none);
    EXPECT_FALSE(empty.HasCurrent());
    empty.MoveNext();
    empty.Reset();
    EXPECT_FALSE(empty.HasCurrent());

    Plugin::Detail::CComboItem a(1, u"a"), b(2, u"b");
    std::vector<Plugin::IComboItem*> two = {&a, &b};
    Plugin::CEnumeratorImpl<std::vector<Plugin::IComboItem*>> walk(two);
    ASSERT_TRUE(walk.HasCurrent());
    EXPECT_EQ(walk.GetCurrent(), &a);
    walk.MoveNext();
    EXPECT_EQ(walk.GetCurrent(), &b);
    walk.MoveNext();
    walk.MoveNext();
    EXPECT_FALSE(walk.HasCurrent());
    walk.Reset();
    EXPECT_EQ(walk.GetCurrent(), &a);
}

// A user opens the page, picks REC500, types the positions and accepts; then reopens it, switches to M5
// with the standard header and accepts again.
TEST_F(SettingsPage, UserSessionEndsInTheStoredSettings) {
    Open();
    view.comboValue[0] = 2;
    EXPECT_TRUE(Page()->OnValueChanged(0));
    EXPECT_TRUE(view.enabled.at(1) && view.enabled.at(4) && view.previewShown);

    const std::pair<int, const char16_t*> typed[] = {{1, u"3"}, {2, u"6"}, {3, u"12"}, {4, u"4"}};
    for (const auto& [row, text] : typed) {
        view.rowText[row] = text;
        EXPECT_TRUE(Page()->OnValueChanged(row)) << row;
    }
    // Stored type is still 0: no preview text yet, and nothing but the rows was read.
    EXPECT_TRUE(view.previewText.empty());
    view.log.Clear();
    ASSERT_TRUE(Page()->Validate());
    Page()->Apply();
    EXPECT_EQ(
        view.log.Entries(),
        Concat({{"GetComboValue(0)"}, kReadLayout, {"GetComboValue(0)"}, kReadLayout, {"GetComboValue(5)"}}));
    EXPECT_EQ(Saved(), (std::vector<int>{2, 3, 6, 12, 4, 0}));

    // Reopened: the page shows what was applied, with the preview of the REC500 layout.
    CTestView second;
    Page()->Initialize(&second);
    EXPECT_EQ(second.rowText.at(1), u"3");
    EXPECT_EQ(second.rowText.at(4), u"4");
    EXPECT_EQ(second.comboValue.at(0), 2);
    EXPECT_EQ(Utf8(second.previewText), kRec500Heading + "**PPPPPP***CCCC*************");

    second.comboValue[0] = 3;
    EXPECT_TRUE(Page()->OnValueChanged(0));
    EXPECT_TRUE(second.enabled.at(5));
    EXPECT_EQ(Utf8(second.previewText), kM5Heading + "**PPPPPP***CCCC*************");
    second.comboValue[5] = 1;
    second.log.Clear();
    EXPECT_TRUE(Page()->OnValueChanged(5));
    second.rowText[2] = u"12"; // overlaps the code: not tested for M5
    EXPECT_TRUE(Page()->Validate());
    Page()->Apply();
    EXPECT_EQ(Saved(), (std::vector<int>{3, 3, 12, 12, 4, 1}));
    EXPECT_TRUE(second.ledger.Balanced());
}

} // namespace
