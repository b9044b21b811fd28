// What a parser is told of the settings: where the point name and code stand in a point
// identification (1-based start and length; REC500 and M5) and whether M5 lines follow the
// standard header.
#pragma once

#include <cstdint>

struct SPointLayout {
    std::int32_t pointStart = 1;
    std::int32_t pointLen = 5;
    std::int32_t codeStart = 10;
    std::int32_t codeLen = 5;
    bool standardHeader = false;
};
