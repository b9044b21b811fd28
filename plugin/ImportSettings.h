// The import settings: instrument type and where the point name and code stand.
#pragma once

#include "host/Settings.h"

#include <string>

class CImportSettings {
public:
    CImportSettings() = default;

    // Reads every member; stored values are kept as they are, unchecked.
    void Load(Plugin::ISettingsReader* reader);
    void Save(Plugin::ISettingsWriter* writer) const;

    // Whether name and code fit the field of the stored DeviceType without sharing a position.
    bool CheckFormat(int pointStart, int pointLen, int codeStart, int codeLen) const;
    // The settings page's picture of the layout, headed for instrument type headingType.
    std::u16string GetFormatPreview(int headingType, int pointStart, int pointLen, int codeStart,
                                    int codeLen) const;

    // Width of the point-identification field that positions are measured against.
    int FieldWidth() const { return DeviceType == 3 ? 27 : 28; }

    int DeviceType = 0; // 0 R4, 1 R5, 2 REC500, 3 M5
    int PointStart = 1;
    int PointLen = 5;
    int CodeStart = 10;
    int CodeLen = 5;
    bool CheckSTNDEF_M5 = false;
};
