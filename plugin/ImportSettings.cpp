#include "ImportSettings.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kDefaultDeviceType = 0;
constexpr int kDefaultPointStart = 1;
constexpr int kDefaultPointLen = 5;
constexpr int kDefaultCodeStart = 10;
constexpr int kDefaultCodeLen = 5;

} // namespace

void CImportSettings::Load(Plugin::ISettingsReader* reader) {
    DeviceType = reader->ReadInt(u"DeviceType", kDefaultDeviceType);
    PointStart = reader->ReadInt(u"PointStart", kDefaultPointStart);
    PointLen = reader->ReadInt(u"PointLen", kDefaultPointLen);
    CodeStart = reader->ReadInt(u"CodeStart", kDefaultCodeStart);
    CodeLen = reader->ReadInt(u"CodeLen", kDefaultCodeLen);
    CheckSTNDEF_M5 = reader->ReadInt(u"CheckSTNDEF_M5", 0) == 1;
}

void CImportSettings::Save(Plugin::ISettingsWriter* writer) const {
    writer->WriteInt(u"DeviceType", DeviceType);
    writer->WriteInt(u"PointStart", PointStart);
    writer->WriteInt(u"PointLen", PointLen);
    writer->WriteInt(u"CodeStart", CodeStart);
    writer->WriteInt(u"CodeLen", CodeLen);
    writer->WriteInt(u"CheckSTNDEF_M5", CheckSTNDEF_M5 ? 1 : 0);
}

bool CImportSettings::CheckFormat(int pointStart, int pointLen, int codeStart, int codeLen) const {
    if (pointLen < 1 || codeLen < 1)
        return false;
    // 64-bit sums: positions near the 32-bit limit must not wrap around into an accepted layout.
    const std::int64_t ps = pointStart;
    const std::int64_t cs = codeStart;
    const std::int64_t pe = ps + pointLen - 1;
    const std::int64_t ce = cs + codeLen - 1;
    std::int64_t highest = 0;
    if (ps >= cs) {
        if (ce >= ps)
            return false;
        highest = pe;
    } else {
        if (pe >= cs)
            return false;
        highest = ce;
    }
    return highest <= FieldWidth();
}

std::u16string CImportSettings::GetFormatPreview(int headingType, int pointStart, int pointLen, int codeStart,
                                                 int codeLen) const {
    const int width = FieldWidth();
    std::u16string row(static_cast<std::size_t>(width), u'*');
    if (CheckFormat(pointStart, pointLen, codeStart, codeLen)) {
        // A start below 1 passes the check; only the positions inside the row are marked.
        const auto mark = [&row, width](int start, int length, char16_t c) {
            const std::int64_t first = std::max<std::int64_t>(start, 1);
            const std::int64_t last =
                std::min<std::int64_t>(static_cast<std::int64_t>(start) + length - 1, width);
            for (std::int64_t p = first; p <= last; ++p)
                row[static_cast<std::size_t>(p - 1)] = c;
        };
        mark(pointStart, pointLen, u'P');
        mark(codeStart, codeLen, u'C');
    } else {
        row = u"НЕКОРРЕКТНЫЙ ФОРМАТ!!!";
    }
    const std::u16string heading =
        headingType == 2 ? u"Формат для Elta REC500:\n   0001 " : u"Формат для M5:\n";
    return heading + row;
}
