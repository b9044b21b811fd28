// Writes one benchmark recording, for profiling by hand: FORMAT LINES PATH, or FORMAT --line CHARS PATH.
#include "Recording.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const bool line = argc == 5 && std::strcmp(argv[2], "--line") == 0;
    if (argc != 4 && !line) {
        std::fprintf(stderr,
                     "usage: %s r4|r5|rec500|m5 LINES PATH\n       %s r4|r5|rec500|m5 --line CHARS PATH\n",
                     argv[0], argv[0]);
        return 2;
    }
    for (bench::EFormat format : bench::kAllFormats) {
        if (std::strcmp(argv[1], bench::FormatName(format)) != 0)
            continue;
        const auto n = static_cast<std::size_t>(std::strtoull(argv[line ? 3 : 2], nullptr, 10));
        const char* path = argv[line ? 4 : 3];
        const bool ok = line ? bench::WriteLongLine(format, n, path) : bench::WriteRecording(format, n, path);
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "unknown format %s\n", argv[1]);
    return 2;
}
