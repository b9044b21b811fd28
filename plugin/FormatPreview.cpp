#include "FormatPreview.h"

#include <algorithm>
#include <cstdint>

std::u16string FormatPreview(const CImportSettings& stored, EDeviceType heading, int pointStart, int pointLen,
                             int codeStart, int codeLen) {
    const int width = stored.FieldWidth();
    std::u16string row(static_cast<std::size_t>(width), u'*');
    if (stored.CheckFormat(pointStart, pointLen, codeStart, codeLen)) {
        // A start below 1 passes the check; only the positions inside the row are marked.
        const auto mark = [&row, width](int start, int length, char16_t c) {
            const std::int64_t first = std::max<std::int64_t>(start, 1);
            const std::int64_t last =
                std::min<std::int64_t>(static_cast<std::int64_t>(start) + length - 1, width);
            for (std::int64_t p = first; p <= last; ++p)
                row[static_cast<std::size_t>(p - 1)] = c;
        };
        mark(pointStart, pointLen, u'P');
        mark(codeStart, codeLen, u'C');
    } else {
        row = u"НЕКОРРЕКТНЫЙ ФОРМАТ!!!";
    }
    const std::u16string headingText =
        heading == EDeviceType::REC500 ? u"Формат для Elta REC500:\n   0001 " : u"Формат для M5:\n";
    return headingText + row;
}
