// Deterministic recordings of every format for the benchmarks: a simulated survey (stations,
// orientations, polar observations, coordinate points, hidden points, reflector changes, air values)
// written line by line in the format's own layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

enum class EFormat { R4, R5, Rec500, M5 };

constexpr EFormat kAllFormats[] = {EFormat::R4, EFormat::R5, EFormat::Rec500, EFormat::M5};

// "r4", "r5", "rec500", "m5".
const char* FormatName(EFormat format);
// The settings value that selects the format's parser.
int DeviceType(EFormat format);

// Writes lineCount lines (LF ends, the last one included) to path; the same seed gives the same bytes.
// False when the file cannot be written.
bool WriteRecording(EFormat format, std::size_t lineCount, const std::string& path, std::uint64_t seed = 1);

// Writes a file of one line of exactly charCount characters (plus its LF): the format's lead fields,
// then measured fields repeated until the length is reached.
bool WriteLongLine(EFormat format, std::size_t charCount, const std::string& path, std::uint64_t seed = 1);

} // namespace bench
