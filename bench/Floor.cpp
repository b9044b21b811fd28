// The floor of an import's cost: reading a file into the list of wide lines that the import holds,
// and nothing else. Prints the time taken, from opening the file to releasing the list.
#include "Stopwatch.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Windows-1251 stands in for the 8-bit code page; any fixed table costs the same.
struct SWidenTable {
    char16_t wide[256];
    SWidenTable() {
        static const char16_t high[64] = {
            0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
            0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
            0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
            0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
            0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
        for (unsigned i = 0; i < 128; ++i)
            wide[i] = static_cast<char16_t>(i);
        for (unsigned i = 0; i < 64; ++i)
            wide[128 + i] = high[i];
        for (unsigned i = 192; i < 256; ++i)
            wide[i] = static_cast<char16_t>(0x0410 + (i - 192));
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    static const SWidenTable table;
    bench::CStopwatch watch;
    std::size_t lineCount = 0;
    std::size_t charCount = 0;
    unsigned checksum = 0;
    {
        std::vector<std::u16string> lines;
        std::ifstream in(argv[1]);
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", argv[1]);
            return 1;
        }
        std::string bytes;
        while (std::getline(in, bytes)) {
            std::u16string wide(bytes.size(), u'\0');
            for (std::size_t i = 0; i < bytes.size(); ++i)
                wide[i] = table.wide[static_cast<unsigned char>(bytes[i])];
            lines.push_back(std::move(wide));
        }
        lineCount = lines.size();
        // Touch the list once so that no part of the work can be left out.
        for (const std::u16string& line : lines) {
            charCount += line.size();
            checksum += line.empty() ? 0u : line.back();
        }
    }
    watch.Stop();
    std::printf("cpu_ns=%lld ns=%lld lines=%zu chars=%zu checksum=%u\n", watch.CpuNs(), watch.Ns(), lineCount,
                charCount, checksum);
    return 0;
}
