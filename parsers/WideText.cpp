#include "WideText.h"

bool IsWideSpaceBeyondAscii(char16_t c) {
    switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

void TrimWide(std::u16string& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    TrimBounds(text.data(), first, last);
    if (first > 0)
        std::char_traits<char16_t>::move(&text[0], &text[first], last - first);
    if (last - first < text.size())
        text.erase(last - first); // shortens in place
}
