// The built module as a host loads it: by file, through its one exported symbol.
#include <elta-import/ModuleFile.h>
#include <elta-import/Plugin.h>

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
    // The whole file is read into memory, so each table is found by adding its file offset to
    // image.data(). A file that cannot be opened gives an empty image, then an empty set, and the
    // test's comparison fails.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    // Headers and symbols are copied out with memcpy, not read through a cast pointer, because the
    // char buffer promises no alignment for these types at an arbitrary offset.
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    // The class byte matters as much as the magic: a 32-bit file has headers of other sizes, and
    // the Elf64 structures would read the wrong fields.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    // Entries are stepped by the entry size the file states: entry 2 starts at e_shoff + 2 *
    // e_shentsize.
    for (std::size_t i = 0; i < sections.size(); ++i)
        std::memcpy(&sections[i], image.data() + header.e_shoff + i * header.e_shentsize, sizeof(Elf64_Shdr));
    for (const auto& section : sections) {
        if (section.sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the section that holds its names; at()
        // throws on an index outside the table.
        const Elf64_Shdr& strings = sections.at(section.sh_link);
        // A whole symbol must fit before sh_size. With 24-byte symbols and a size of 48 the
        // offsets are 0 and 24; at 48 the loop ends.
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size;
             offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + offset, sizeof symbol);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // An undefined symbol is one the module imports, and a local one cannot be bound from
            // outside, so neither is an export. A weak definition can be bound and therefore
            // counts.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

// The sets must be equal, so a missing CreatePlugin fails the test and so does an additional
// symbol, for example a C++ function left with default visibility.
TEST(Module, ExportsCreatePluginAndNothingElse) {
    EXPECT_EQ(DefinedDynamicSymbols(ELTA_MODULE_PATH), std::set<std::string>{"CreatePlugin"});
}

// The DT_SONAME of an ELF64 file, empty when it has none.
std::string SharedObjectName(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr))
        return {};
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        std::memcpy(&sections[i], image.data() + header.e_shoff + i * header.e_shentsize, sizeof(Elf64_Shdr));
    for (const auto& section : sections) {
        if (section.sh_type != SHT_DYNAMIC)
            continue;
        // For the dynamic section, sh_link leads to the string table that entries such as
        // DT_SONAME point into.
        const Elf64_Shdr& strings = sections.at(section.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Dyn) <= section.sh_size;
             offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + section.sh_offset + offset, sizeof entry);
            // The tag decides how d_un is read: for DT_SONAME it is d_val, an offset into the
            // strings. The result is copied into a std::string before image is destroyed.
            if (entry.d_tag == DT_SONAME)
                return image.data() + strings.sh_offset + entry.d_un.d_val;
        }
    }
    return {};
}

TEST(Module, CarriesTheProjectVersionInItsSoname) {
    // Adjacent literals are joined, so ELTA_VERSION must be a string literal: "1.2.3" would give
    // "EltaImport.so.1.2.3". A module without a DT_SONAME yields an empty string and fails here
    // too.
    EXPECT_EQ(SharedObjectName(ELTA_MODULE_PATH), "EltaImport.so." ELTA_VERSION);
}

class HostStrings {
public:
    // What a host does with a returned string: read it, free it with free() 4 bytes before.
    static std::u16string Take(Plugin::HostString text) {
        // Null becomes a visible text, so a comparison fails with "(null)" instead of reading in
        // front of a null pointer.
        if (text == nullptr)
            return u"(null)";
        // The count is in bytes and a character takes two: a count of 6 gives three characters.
        std::uint32_t bytes = 0;
        std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - 4, 4);
        std::u16string value(text, bytes / 2);
        std::free(reinterpret_cast<unsigned char*>(text) - 4);
        return value;
    }
};

// Answers 3 for DeviceType and the caller's default for other keys, so a value that was read can
// be told from a default that was kept.
class Reader : public Plugin::ISettingsReader {
public:
    int ReadInt(const Plugin::WChar* key, int defaultValue) override {
        return std::u16string(key) == u"DeviceType" ? 3 : defaultValue;
    }
};

class Writer : public Plugin::ISettingsWriter {
public:
    // Kept in call order, with each key copied, so the test can check positions and does not
    // depend on the plug-in's key pointers afterwards.
    std::vector<std::pair<std::u16string, int>> written;
    void WriteInt(const Plugin::WChar* key, int value) override { written.emplace_back(key, value); }
};

TEST(Module, LoadsAndAnswersAsAPlugin) {
    EltaImport::CModuleFile module;
    ASSERT_TRUE(module.Load(ELTA_MODULE_PATH)) << module.Error();
    ASSERT_NE(module.CreatePluginEntry(), nullptr);

    Plugin::IGroundBasedMIP* plugin = module.CreatePlugin();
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
}

// The loader takes the file it is given or none: a bare name is never looked up on the library path
// (where a planted library could answer), and a library without CreatePlugin is no module.
TEST(Module, LoaderRefusesWhatIsNoModuleFile) {
    Dl_info libc{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::strlen), &libc), 0);
    const std::string libcPath = libc.dli_fname;
    const std::string libcName = libcPath.substr(libcPath.rfind('/') + 1);
    void* searched = ::dlopen(libcName.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(searched, nullptr) << "the library path finds " << libcName;
    ::dlclose(searched);

    struct Case {
        std::string path;
        std::string error;
    };
    for (const Case& c :
         {Case{"tests-missing-module.so", "./tests-missing-module.so: cannot open shared object file"},
          Case{libcName, "./" + libcName + ": cannot open shared object file"},
          Case{libcPath, libcPath + ": no CreatePlugin"}}) {
        EltaImport::CModuleFile module;
        EXPECT_FALSE(module.Load(c.path)) << c.path;
        EXPECT_EQ(module.Error().rfind(c.error, 0), 0u) << module.Error();
        EXPECT_EQ(module.CreatePluginEntry(), nullptr);
        EXPECT_EQ(module.CreatePlugin(), nullptr);
        EXPECT_EQ(module.NativeHandle(), nullptr);
    }

    EltaImport::CModuleFile module;
    ASSERT_TRUE(module.Load(ELTA_MODULE_PATH)) << module.Error();
    EXPECT_FALSE(module.Load(ELTA_MODULE_PATH));
    EXPECT_NE(module.CreatePluginEntry(), nullptr);
}

} // namespace
#else
#include "support/TestHost.h"

#include <windows.h>

#include <oleauto.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The module as the host loads it, once for the whole program. It is never freed before the
// program ends: an exception from the module, on its way to the test's handler, still needs the
// module's code, and the module and the program each keep their own count of exceptions in flight.
class CLoadedModule {
public:
    HMODULE Get() const { return File().NativeHandle(); }
    Plugin::IGroundBasedMIP* CreatePlugin() const { return File().CreatePlugin(); }

private:
    static const EltaImport::CModuleFile& File() {
        static EltaImport::CModuleFile file;
        static const bool loaded = [] {
            file.KeepLoaded();
            return file.Load(ELTA_MODULE_PATH);
        }();
        (void)loaded;
        return file;
    }
};

// The export table of a loaded image: every name and the number of exported addresses.
std::pair<std::set<std::string>, DWORD> Exports(HMODULE module) {
    // An HMODULE is the address at which the image is mapped, so the relative addresses in its
    // headers are added to it directly.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, base, sizeof dos);
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, base + dos.e_lfanew, sizeof nt);
    const IMAGE_DATA_DIRECTORY& directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    // Without this return, base + 0 would be read as an export directory although the DOS header
    // stands there.
    if (directory.VirtualAddress == 0)
        return {names, 0};
    IMAGE_EXPORT_DIRECTORY exports;
    std::memcpy(&exports, base + directory.VirtualAddress, sizeof exports);
    // AddressOfNames leads to 32-bit relative addresses, not to characters: entry 2 lies 8 bytes
    // after the start and tells where the third name stands.
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        DWORD name = 0;
        std::memcpy(&name, base + exports.AddressOfNames + i * sizeof name, sizeof name);
        names.insert(reinterpret_cast<const char*>(base + name));
    }
    // This number includes addresses without a name, so an export by ordinal raises it while the
    // set of names stays the same.
    return {names, exports.NumberOfFunctions};
}

// What a host does with a returned string: read it, free it with the OLE function.
std::u16string Take(Plugin::HostString text) {
    // SysStringLen answers 0 for null, which would make a missing string look like an empty one.
    if (text == nullptr)
        return u"(null)";
    const auto string = reinterpret_cast<BSTR>(text);
    std::u16string value(text, ::SysStringLen(string));
    ::SysFreeString(string);
    return value;
}

// Written values are only recorded: ReadInt goes on answering the constructor's device type and
// the defaults.
class Settings : public Plugin::ISettingsReader, public Plugin::ISettingsWriter {
public:
    explicit Settings(int deviceType) : deviceType_(deviceType) {}
    std::vector<std::pair<std::u16string, int>> written;
    int ReadInt(const Plugin::WChar* key, int defaultValue) override {
        return std::u16string(key) == u"DeviceType" ? deviceType_ : defaultValue;
    }
    void WriteInt(const Plugin::WChar* key, int value) override { written.emplace_back(key, value); }

private:
    int deviceType_;
};

TEST(Module, ExportsCreatePluginAndNothingElse) {
    CLoadedModule module;
    ASSERT_NE(module.Get(), nullptr) << ::GetLastError();
    const auto [names, addresses] = Exports(module.Get());
    EXPECT_EQ(names, std::set<std::string>{"CreatePlugin"});
    EXPECT_EQ(addresses, 1u); // and no export by ordinal only
}

// The file and product version of the module's VS_VERSION_INFO resource, as "major.minor.patch".
std::string ResourceVersion(HMODULE module, bool product) {
    HRSRC found =
        ::FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16)); // RT_VERSION
    if (found == nullptr)
        return "no version resource";
    const auto* data = static_cast<const unsigned char*>(::LockResource(::LoadResource(module, found)));
    // wLength, wValueLength, wType, L"VS_VERSION_INFO", then the fixed part aligned to 4 bytes.
    const std::size_t offset = (6 + sizeof L"VS_VERSION_INFO" + 3) & ~std::size_t{3};
    // Three 2-byte fields and 16 wide characters make 38 bytes; adding 3 and clearing the two low
    // bits gives an offset of 40.
    if (data == nullptr || ::SizeofResource(module, found) < offset + sizeof(VS_FIXEDFILEINFO))
        return "version resource too short";
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, data + offset, sizeof info);
    // A wrong offset would otherwise produce a version made of unrelated bytes.
    if (info.dwSignature != 0xFEEF04BDu)
        return "no VS_FIXEDFILEINFO";
    const DWORD high = product ? info.dwProductVersionMS : info.dwFileVersionMS;
    const DWORD low = product ? info.dwProductVersionLS : info.dwFileVersionLS;
    // Each DWORD packs two 16-bit numbers. For 1.2.3, high is 0x00010002 and low is 0x00030000;
    // the fourth number is left out.
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16);
}

TEST(Module, CarriesTheProjectVersionInItsVersionResource) {
    CLoadedModule module;
    ASSERT_NE(module.Get(), nullptr) << ::GetLastError();
    EXPECT_EQ(ResourceVersion(module.Get(), false), ELTA_VERSION);
    EXPECT_EQ(ResourceVersion(module.Get(), true), ELTA_VERSION);
}

TEST(Module, LoadsAndAnswersAsAPlugin) {
    CLoadedModule module;
    ASSERT_NE(module.Get(), nullptr) << ::GetLastError();
    Plugin::IGroundBasedMIP* plugin = module.CreatePlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(Take(plugin->GetName()), u"Elta R4, R5, Rec500, M5");
    EXPECT_EQ(Take(plugin->GetFileFilter()), u"*.dat;*.txt");
    EXPECT_EQ(plugin->GetPluginType(), 2);
    EXPECT_EQ(plugin->GetId().Data1, 0xCEAC78ABu);

    EXPECT_EQ(plugin->QueryInterface(1), plugin);
    EXPECT_FALSE(plugin->Release());

    Settings settings(3);
    plugin->LoadSettings(&settings);
    plugin->SaveSettings(&settings);
    ASSERT_EQ(settings.written.size(), 6u);
    EXPECT_EQ(settings.written[0], (std::pair<std::u16string, int>{u"DeviceType", 3}));
    EXPECT_EQ(settings.written[5], (std::pair<std::u16string, int>{u"CheckSTNDEF_M5", 0}));

    EXPECT_NE(plugin->GetPropertyListViewController(), nullptr);
    EXPECT_TRUE(plugin->Release());
}

// The DLL reads the file with the thread's code page (1251 here, so 0xC0 is U+0410) and reports the
// unopenable file with the text of its own string resources.
TEST(Module, ImportsFilesThroughTheDll) {
    CLoadedModule module;
    ASSERT_NE(module.Get(), nullptr) << ::GetLastError();
    Plugin::IGroundBasedMIP* plugin = module.CreatePlugin();
    ASSERT_NE(plugin, nullptr);
    Settings settings(1); // R5
    plugin->LoadSettings(&settings);

    // The value is split by position: "K1" and a blank fill the three characters of the code, so
    // the name begins at the byte 0xC0.
    const std::string file =
        testhost::WriteTempFile("dll.r5", "For R5|PI1 K1 \xC0\xE1\xE2|X 1.5 m|Y 2.5 m\r\n");
    testhost::CFileList files({testhost::Utf16(file), u"missing-file.dat"});
    testhost::CTestTarget target;
    plugin->ImportFiles(&files, &target);
    EXPECT_TRUE(plugin->Release());

    EXPECT_EQ(target.Records(),
              (std::vector<std::string>{"BeginPoint(Абв)", "SetPointCode(K1)", "SetX(1.5)", "SetY(2.5)",
                                        "ReportMessage(Ошибка при открытии файла)"}));
    EXPECT_TRUE(target.ledger.Balanced());
}

// The DLL and the program each link their own C++ runtime; an exception still unwinds through the
// DLL's frames to the host that called it.
TEST(Module, ExceptionsPassThroughTheDll) {
    // The exception starts in the program's code, below the DLL's ImportFiles, so the test needs
    // ImportFiles to call SetCurrentFile.
    class CThrowingTarget : public testhost::CTestTarget {
    public:
        void SetCurrentFile(const Plugin::WChar*) override { throw std::runtime_error("host"); }
    };
    CLoadedModule module;
    ASSERT_NE(module.Get(), nullptr) << ::GetLastError();
    Plugin::IGroundBasedMIP* plugin = module.CreatePlugin();
    ASSERT_NE(plugin, nullptr);
    testhost::CFileList files({u"any.dat"});
    CThrowingTarget target;
    EXPECT_THROW(plugin->ImportFiles(&files, &target), std::runtime_error);
    // The exception must leave the reference count as it was, so this is still the last Release.
    EXPECT_TRUE(plugin->Release());
}

} // namespace
#endif
