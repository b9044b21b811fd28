// The exit status of elta-import.
#pragma once

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitLittle = 3; // a file needed a hint: no record, or lines of an unknown format or type

} // namespace cli
