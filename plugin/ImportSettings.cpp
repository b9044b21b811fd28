#include "ImportSettings.h"

#include <cstdint>

void CImportSettings::Load(Plugin::ISettingsReader* reader) {
    // The defaults are the members' initial values, never the values loaded before.
    const CImportSettings defaults;
    DeviceType =
        static_cast<EDeviceType>(reader->ReadInt(u"DeviceType", static_cast<int>(defaults.DeviceType)));
    PointStart = reader->ReadInt(u"PointStart", defaults.PointStart);
    PointLen = reader->ReadInt(u"PointLen", defaults.PointLen);
    CodeStart = reader->ReadInt(u"CodeStart", defaults.CodeStart);
    CodeLen = reader->ReadInt(u"CodeLen", defaults.CodeLen);
    CheckSTNDEF_M5 = reader->ReadInt(u"CheckSTNDEF_M5", defaults.CheckSTNDEF_M5 ? 1 : 0) == 1;
}

void CImportSettings::Save(Plugin::ISettingsWriter* writer) const {
    writer->WriteInt(u"DeviceType", static_cast<int>(DeviceType));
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
