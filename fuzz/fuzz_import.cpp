// Imports one file as a host does: CreatePlugin, LoadSettings, ImportFiles, SaveSettings, Release.
//
// Input: six bytes of stored settings (FuzzHost.h: DeviceType, PointStart, PointLen, CodeStart,
// CodeLen, then CheckSTNDEF_M5 in the low two bits of the sixth byte, whose next bits choose how the
// file is handed over), then the file's bytes.
#include "FuzzHost.h"

#include "parsers/DeviceType.h"
#include "platform/HResult.h"

#include <climits>
#include <cstdint>
#include <exception>

namespace {

constexpr std::uint8_t kImportTwice = 0x04;     // the file twice in one call: a fresh parser for each
constexpr std::uint8_t kMissingFirst = 0x08;    // a file that cannot be opened before it
constexpr std::uint8_t kDefaultSettings = 0x10; // no LoadSettings: the built-in defaults

const char16_t kMissingFile[] = u"/nonexistent-elta-fuzz/missing.dat";

// A stored instrument number as the module's type.
EDeviceType TypeOf(int number) { return static_cast<EDeviceType>(number); }

bool Overflows(int start, int length) { return static_cast<long long>(start) - 1 + length > INT_MAX; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzhost::CMemoryFile file;

    const std::uint8_t flags = size >= fuzzhost::StoredSettings::kBytes ? data[5] : 0;
    fuzzhost::StoredSettings stored = fuzzhost::DecodeSettings(data, size);
    if (flags & kDefaultSettings)
        stored = fuzzhost::StoredSettings();
    file.Write(data, size);

    const bool parsed = stored.deviceType >= static_cast<int>(EDeviceType::R4) &&
                        stored.deviceType <= static_cast<int>(EDeviceType::M5);
    const bool rec500 = TypeOf(stored.deviceType) == EDeviceType::REC500;
    const long lines = fuzzhost::CountLines(data, size);
    std::vector<std::u16string> names;
    std::vector<fuzzhost::CTarget::Expectation> expected;
    if (flags & kMissingFirst) {
        names.push_back(kMissingFile);
        expected.push_back({-1, false, false});
    }
    for (int copy = 0; copy < ((flags & kImportTwice) ? 2 : 1); ++copy) {
        names.push_back(file.Path());
        expected.push_back({lines, parsed, rec500});
    }

    fuzzhost::CPlugin plugin;
    if (!(flags & kDefaultSettings)) {
        fuzzhost::CSettingsStore store(stored);
        plugin->LoadSettings(&store);
    }

    fuzzhost::CTarget target;
    target.Expect(std::move(expected));
    fuzzhost::CFileList list(std::move(names), &target.ledger);
    try {
        plugin->ImportFiles(&list, &target);
        target.CheckImportDone();
    } catch (const platform::CHResultError& error) {
        // Positions whose end lies beyond the 32-bit range end the import of a REC500 or M5 file;
        // nothing else may raise, and the parser must be gone with its references.
        const bool cut =
            TypeOf(stored.deviceType) == EDeviceType::REC500 || TypeOf(stored.deviceType) == EDeviceType::M5;
        if (error.Code() != platform::kE_ARITHMETIC_OVERFLOW || !cut ||
            !(Overflows(stored.pointStart, stored.pointLen) || Overflows(stored.codeStart, stored.codeLen)))
            fuzzhost::Fail(std::string("unexpected error from ImportFiles: ") + error.what());
        target.ledger.CheckBalanced();
    } catch (const std::exception& error) {
        fuzzhost::Fail(std::string("unexpected exception from ImportFiles: ") + error.what());
    }

    // An import leaves the settings as they were.
    fuzzhost::CSettingsStore check(stored);
    plugin->SaveSettings(&check);
    const fuzzhost::StoredSettings& saved = check.saved;
    if (check.writes != 6 || saved.deviceType != stored.deviceType || saved.pointStart != stored.pointStart ||
        saved.pointLen != stored.pointLen || saved.codeStart != stored.codeStart ||
        saved.codeLen != stored.codeLen ||
        saved.checkStandardHeader != (stored.checkStandardHeader == 1 ? 1 : 0))
        fuzzhost::Fail("the settings changed during the import");
    return 0;
}
