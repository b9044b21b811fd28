// The instrument types, by the number the settings store.
#pragma once

#include <cstdint>

// A stored number outside the list is kept as it is: it selects no parser.
enum class EDeviceType : std::int32_t { R4 = 0, R5 = 1, REC500 = 2, M5 = 3 };
