// The plug-in object as a host sees it through CreatePlugin.
#include "support/TestHost.h"

#include "platform/HostString.h"

#include <climits>
#include <cstring>

using testhost::CPluginHolder;
using testhost::CSettingsStore;

namespace {

// The text is copied into a std::u16string while the holder is still in scope, so callers can
// compare the result without keeping the host string alive.
std::u16string TakeHostString(Plugin::HostString text) {
    platform::CHostString owned(text);
    return owned.Str();
}

TEST(PluginObject, ReportsItsIdentity) {
    CPluginHolder plugin;
    ASSERT_NE(plugin.get(), nullptr);
    EXPECT_EQ(TakeHostString(plugin->GetName()), u"Elta R4, R5, Rec500, M5");
    EXPECT_EQ(TakeHostString(plugin->GetFormatName()), u"Elta R4, R5, Rec500, M5");
    EXPECT_EQ(TakeHostString(plugin->GetFileFilter()), u"*.dat;*.txt");
    EXPECT_EQ(plugin->GetPluginType(), 2);

    const Plugin::GUID id = plugin->GetId();
    // The bytes are in memory order: AB 78 AC CE is Data1 0xCEAC78AB stored little-endian, 3C DA
    // and FE 42 are the next two 16-bit fields, and the last eight bytes stand as written.
    const unsigned char expected[16] = {0xAB, 0x78, 0xAC, 0xCE, 0x3C, 0xDA, 0xFE, 0x42,
                                        0xBE, 0x05, 0x80, 0xF0, 0x8A, 0x0E, 0xD0, 0x90};
    EXPECT_EQ(std::memcmp(&id, expected, sizeof expected), 0);
}

TEST(PluginObject, NameAndFormatNameAreSeparateAllocations) {
    CPluginHolder plugin;
    platform::CHostString name(plugin->GetName());
    platform::CHostString format(plugin->GetFormatName());
    // Both strings are still held here. Had the first been freed before the second was made, the
    // allocator could reuse its address and the comparison would prove nothing.
    EXPECT_NE(name.Get(), format.Get());
    EXPECT_EQ(name.Str(), format.Str());
    // The length counts UTF-16 units, not bytes: 23 characters occupy 46 bytes.
    EXPECT_EQ(platform::SysStringLen(name.Get()), 23u);
}

TEST(PluginObject, CountsReferences) {
    Plugin::IGroundBasedMIP* plugin = CreatePlugin();
    ASSERT_NE(plugin, nullptr);
    // The count goes from 1 to 3 with these two calls, so the first two releases leave 2 and then
    // 1 and answer false.
    plugin->AddRef();
    plugin->AddRef();
    EXPECT_FALSE(plugin->Release());
    EXPECT_FALSE(plugin->Release());
    EXPECT_TRUE(plugin->Release()); // the reference from CreatePlugin was the last

    // A new object starts with exactly one reference, so a single Release is already the last.
    EXPECT_TRUE(CreatePlugin()->Release());
}

TEST(PluginObject, QueryInterfaceAnswersTheMainInterfaceOnly) {
    Plugin::IGroundBasedMIP* plugin = CreatePlugin();
    for (int number : {0, 1, 2}) {
        Plugin::IRefCounted* answer = plugin->QueryInterface(number);
        EXPECT_EQ(answer, static_cast<Plugin::IRefCounted*>(plugin)) << number;
    }
    // A refused number must also leave the count alone: one stray reference here would make the
    // fourth Release below answer false.
    for (int number : {3, -1, 1000})
        EXPECT_EQ(plugin->QueryInterface(number), nullptr) << number;
    // Three references were added, so the fourth Release destroys the object.
    EXPECT_FALSE(plugin->Release());
    EXPECT_FALSE(plugin->Release());
    EXPECT_FALSE(plugin->Release());
    EXPECT_TRUE(plugin->Release());
}

TEST(PluginObject, ControllerIsOneStableSubObject) {
    Plugin::IGroundBasedMIP* plugin = CreatePlugin();
    Plugin::IPropertyListViewController* first = plugin->GetPropertyListViewController();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(plugin->GetPropertyListViewController(), first);
    // Comparing as void* sets the raw addresses side by side, whatever the two interface types
    // are.
    EXPECT_NE(static_cast<void*>(first), static_cast<void*>(plugin));
    // No reference was added by either call.
    EXPECT_TRUE(plugin->Release());
}

TEST(PluginSettings, LoadFromEmptyStorageThenSaveWritesTheDefaults) {
    CPluginHolder plugin;
    CSettingsStore store;
    plugin->LoadSettings(&store);
    // The whole log is compared, so a key's name, its default and its place in the order are all
    // fixed; adding or reordering a setting means changing this list and the two write lists.
    EXPECT_EQ(store.log.Entries(),
              (std::vector<std::string>{"ReadInt(DeviceType,0)", "ReadInt(PointStart,1)",
                                        "ReadInt(PointLen,5)", "ReadInt(CodeStart,10)", "ReadInt(CodeLen,5)",
                                        "ReadInt(CheckSTNDEF_M5,0)"}));
    // Without clearing, the six reads would still stand ahead of the writes in the next
    // comparison.
    store.log.Clear();
    plugin->SaveSettings(&store);
    EXPECT_EQ(store.log.Entries(),
              (std::vector<std::string>{"WriteInt(DeviceType,0)", "WriteInt(PointStart,1)",
                                        "WriteInt(PointLen,5)", "WriteInt(CodeStart,10)",
                                        "WriteInt(CodeLen,5)", "WriteInt(CheckSTNDEF_M5,0)"}));
}

// A host that never loads settings imports with the defaults, the same as loading an empty store.
TEST(PluginSettings, NeverLoadedSavesTheDefaults) {
    CPluginHolder plugin;
    CSettingsStore store;
    plugin->SaveSettings(&store);
    EXPECT_EQ(store.log.Entries(),
              (std::vector<std::string>{"WriteInt(DeviceType,0)", "WriteInt(PointStart,1)",
                                        "WriteInt(PointLen,5)", "WriteInt(CodeStart,10)",
                                        "WriteInt(CodeLen,5)", "WriteInt(CheckSTNDEF_M5,0)"}));
}

// Numbers come back as stored, even negative or extreme ones, so loading neither clamps nor
// rejects them. Only the check value is reduced, to 0 or 1.
TEST(PluginSettings, StoredValuesLoadUnchanged) {
    struct Case {
        int deviceType, pointStart, pointLen, codeStart, codeLen, check;
        int savedCheck;
    };
    const Case cases[] = {
        {2, 3, 4, 9, 6, 1, 1},
        {7, -5, 0, 40, 100, 0, 0},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX, -1, 2, 0}, // any value other than 1 loads as false
        {-1, 0, 0, 0, 0, -1, 0},
    };
    for (const auto& c : cases) {
        CPluginHolder plugin;
        CSettingsStore store;
        store.values = {{u"DeviceType", c.deviceType}, {u"PointStart", c.pointStart},
                        {u"PointLen", c.pointLen},     {u"CodeStart", c.codeStart},
                        {u"CodeLen", c.codeLen},       {u"CheckSTNDEF_M5", c.check}};
        plugin->LoadSettings(&store);
        // Saving into a second store keeps the preset values out of the result; with the same
        // store, a key that was never written would still seem to match.
        CSettingsStore saved;
        plugin->SaveSettings(&saved);
        EXPECT_EQ(saved.values[u"DeviceType"], c.deviceType);
        EXPECT_EQ(saved.values[u"PointStart"], c.pointStart);
        EXPECT_EQ(saved.values[u"PointLen"], c.pointLen);
        EXPECT_EQ(saved.values[u"CodeStart"], c.codeStart);
        EXPECT_EQ(saved.values[u"CodeLen"], c.codeLen);
        EXPECT_EQ(saved.values[u"CheckSTNDEF_M5"], c.savedCheck);
    }
}

TEST(PluginSettings, LoadReadsEveryKeyWithItsBuiltInDefault) {
    // The second load must not pass the first load's values as defaults.
    CPluginHolder plugin;
    // If loaded values leaked into the defaults, the second log would begin with
    // ReadInt(DeviceType,3) and ReadInt(PointStart,7).
    CSettingsStore first;
    first.values = {{u"DeviceType", 3}, {u"PointStart", 7}};
    plugin->LoadSettings(&first);
    CSettingsStore second;
    plugin->LoadSettings(&second);
    EXPECT_EQ(second.log.Entries().at(0), "ReadInt(DeviceType,0)");
    EXPECT_EQ(second.log.Entries().at(1), "ReadInt(PointStart,1)");
}

} // namespace
