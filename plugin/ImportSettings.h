// The import settings: instrument type and where the point name and code stand.
#pragma once

#include "parsers/DeviceType.h"
#include "parsers/FormatFacts.h"
#include "parsers/PointLayout.h"
#include <elta-import/Settings.h>

class CImportSettings {
public:
    CImportSettings() = default;

    // Reads every member; stored values are kept as they are, unchecked.
    void Load(Plugin::ISettingsReader* reader);
    void Save(Plugin::ISettingsWriter* writer) const;

    // Whether name and code fit the field of the stored DeviceType without sharing a position.
    bool CheckFormat(int pointStart, int pointLen, int codeStart, int codeLen) const;
    // What the parsers are told: the name and code positions and the M5 header option.
    SPointLayout Layout() const { return {PointStart, PointLen, CodeStart, CodeLen, CheckSTNDEF_M5}; }

    // Width of the point-identification field that positions are measured against.
    int FieldWidth() const {
        return DeviceType == EDeviceType::M5 ? format_facts::kM5PointTextWidth
                                             : format_facts::kRec500PointTextWidth;
    }

    // The defaults, here only: Load passes them to the store for every key it lacks.
    EDeviceType DeviceType = EDeviceType::R4;
    int PointStart = 1;
    int PointLen = 5;
    int CodeStart = 10;
    int CodeLen = 5;
    bool CheckSTNDEF_M5 = false;
};
