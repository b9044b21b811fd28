// The built module as a host loads it: by file, through its one exported symbol.
#include "host/Plugin.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The defined global and weak symbols of an ELF64 file's dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        std::memcpy(&sections[i], image.data() + header.e_shoff + i * header.e_shentsize, sizeof(Elf64_Shdr));
    for (const auto& section : sections) {
        if (section.sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr& strings = sections.at(section.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size;
             offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + offset, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

TEST(Module, ExportsCreatePluginAndNothingElse) {
    EXPECT_EQ(DefinedDynamicSymbols(ELTA_MODULE_PATH), std::set<std::string>{"CreatePlugin"});
}

class HostStrings {
public:
    // What a host does with a returned string: read it, free it with free() 4 bytes before.
    static std::u16string Take(Plugin::HostString text) {
        if (text == nullptr)
            return u"(null)";
        std::uint32_t bytes = 0;
        std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - 4, 4);
        std::u16string value(text, bytes / 2);
        std::free(reinterpret_cast<unsigned char*>(text) - 4);
        return value;
    }
};

class Reader : public Plugin::ISettingsReader {
public:
    int ReadInt(const Plugin::WChar* key, int defaultValue) override {
        return std::u16string(key) == u"DeviceType" ? 3 : defaultValue;
    }
};

class Writer : public Plugin::ISettingsWriter {
public:
    std::vector<std::pair<std::u16string, int>> written;
    void WriteInt(const Plugin::WChar* key, int value) override { written.emplace_back(key, value); }
};

TEST(Module, LoadsAndAnswersAsAPlugin) {
    void* module = ::dlopen(ELTA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    using Factory = Plugin::IGroundBasedMIP* (*)();
    auto create = reinterpret_cast<Factory>(::dlsym(module, "CreatePlugin"));
    ASSERT_NE(create, nullptr);

    Plugin::IGroundBasedMIP* plugin = create();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(HostStrings::Take(plugin->GetName()), u"Elta R4, R5, Rec500, M5");
    EXPECT_EQ(HostStrings::Take(plugin->GetFileFilter()), u"*.dat;*.txt");
    EXPECT_EQ(plugin->GetPluginType(), 2);
    EXPECT_EQ(plugin->GetId().Data1, 0xCEAC78ABu);

    EXPECT_EQ(plugin->QueryInterface(1), plugin);
    EXPECT_FALSE(plugin->Release());

    Reader reader;
    plugin->LoadSettings(&reader);
    Writer writer;
    plugin->SaveSettings(&writer);
    ASSERT_EQ(writer.written.size(), 6u);
    EXPECT_EQ(writer.written[0], (std::pair<std::u16string, int>{u"DeviceType", 3}));
    EXPECT_EQ(writer.written[5], (std::pair<std::u16string, int>{u"CheckSTNDEF_M5", 0}));

    EXPECT_NE(plugin->GetPropertyListViewController(), nullptr);
    EXPECT_TRUE(plugin->Release());
    ::dlclose(module);
}

} // namespace
#endif
