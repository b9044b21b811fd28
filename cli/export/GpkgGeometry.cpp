#include "GpkgGeometry.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace cli::exporting {

namespace {

void AppendLittleEndian(std::string& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void AppendDouble(std::string& bytes, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    AppendLittleEndian(bytes, bits, 8);
}

constexpr char kLittleEndian = 0x01;
constexpr char kEmptyGeometry = 0x10;
constexpr std::uint32_t kWkbPoint = 1, kWkbPointZ = 1001;

} // namespace

bool IsEmptyPoint(double east, double north) { return std::isnan(east) || std::isnan(north); }

void EncodeGpkgPoint(std::string& blob, std::int32_t srsId, double east, double north,
                     const std::optional<double>& z) {
    const bool empty = IsEmptyPoint(east, north);
    blob.assign("GP", 2);
    blob.push_back('\0');
    blob.push_back(empty ? kLittleEndian | kEmptyGeometry : kLittleEndian);
    AppendLittleEndian(blob, static_cast<std::uint32_t>(srsId), 4);
    blob.push_back(kLittleEndian);
    AppendLittleEndian(blob, z ? kWkbPointZ : kWkbPoint, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    AppendDouble(blob, empty ? nan : east);
    AppendDouble(blob, empty ? nan : north);
    if (z)
        AppendDouble(blob, empty ? nan : *z);
}

} // namespace cli::exporting
