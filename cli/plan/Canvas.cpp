#include "Canvas.h"

#include "hostkit/Text.h"

namespace cli::plan {
namespace {

// DejaVu Sans advances of the characters 32 to 126, in thousandths of the font size.
constexpr unsigned short kRegular[95] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361,  318, 337, 636, 636, 636,
    636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632,
    575, 775, 752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635,  611, 732, 684, 989, 685,
    611, 685, 390, 337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352,  635, 634, 278, 278, 579,
    278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592,  525, 636, 337, 636, 838};
constexpr unsigned short kBold[95] = {
    348, 456,  521, 838, 696, 1002, 872, 306, 457, 457, 523, 838, 380, 415,  380, 365, 696, 696,  696,
    696, 696,  696, 696, 696, 696,  696, 400, 400, 838, 838, 838, 580, 1000, 774, 762, 734, 830,  683,
    683, 821,  837, 372, 372, 775,  637, 995, 837, 850, 733, 850, 770, 720,  682, 812, 774, 1103, 771,
    724, 725,  457, 365, 457, 838,  500, 500, 675, 716, 593, 716, 678, 435,  716, 712, 343, 343,  665,
    343, 1042, 712, 687, 716, 716,  493, 595, 478, 712, 652, 924, 645, 652,  582, 712, 365, 712,  838};
// Other characters (Cyrillic letters mostly): a wide letter's advance, so that a box is never short.
constexpr unsigned short kOtherRegular = 760;
constexpr unsigned short kOtherBold = 860;

// The length of the UTF-8 sequence that begins at text[i], 0 when it is not valid or is one of the
// two characters that XML refuses (U+FFFE, U+FFFF).
std::size_t SequenceLength(const std::string& text, std::size_t i) {
    const std::size_t length = hostkit::Utf8SequenceLength(text, i);
    if (length == 3 && static_cast<unsigned char>(text[i]) == 0xEF &&
        static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFEU) == 0xBE)
        return 0;
    return length;
}

} // namespace

double TextWidth(const std::string& text, const Font& font) {
    const unsigned short* table = font.bold ? kBold : kRegular;
    double thousandths = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c < 127)
            thousandths += table[c - 32];
        else if ((c & 0xC0U) != 0x80U)
            thousandths += font.bold ? kOtherBold : kOtherRegular;
    }
    return thousandths * font.size / 1000.0;
}

std::string PrintableText(const std::string& text) {
    std::string printable;
    printable.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = SequenceLength(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            printable += "\xEF\xBF\xBD"; // U+FFFD, the replacement character
            ++i;
        } else {
            printable.append(text, i, length);
            i += length;
        }
    }
    return printable;
}

} // namespace cli::plan
