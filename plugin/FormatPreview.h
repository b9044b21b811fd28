// The settings page's picture of the name and code layout.
#pragma once

#include "ImportSettings.h"

#include <string>

// The row of the point-identification field with the name (P) and code (C) positions marked, or the
// refusal when stored's check refuses them, headed for instrument type heading. The width and the
// check follow the stored type, which holds until the page is applied.
std::u16string FormatPreview(const CImportSettings& stored, EDeviceType heading, int pointStart, int pointLen,
                             int codeStart, int codeLen);
