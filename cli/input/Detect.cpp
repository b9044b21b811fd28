#include "cli/input/Detect.h"

#include "parsers/FormatFacts.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string_view>

namespace cli {

namespace {

// The module's facts of the formats.
constexpr int kRec500Width = format_facts::kRec500PointTextWidth;
constexpr int kM5Width = format_facts::kM5PointTextWidth;
constexpr std::size_t kRec500Prefix = format_facts::kRec500PrefixLength;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool StartsWithTag(std::string_view line, std::string_view tag) {
    return line.substr(0, tag.size()) == tag && (line.size() == tag.size() || line[tag.size()] == '|');
}

// The eight-character number prefix of a REC500 line: blanks, digits, one blank.
bool HasRec500Prefix(std::string_view line) {
    if (line.size() <= kRec500Prefix || line[kRec500Prefix - 1] != ' ')
        return false;
    std::size_t i = 0;
    while (i < kRec500Prefix - 1 && line[i] == ' ')
        ++i;
    if (i == kRec500Prefix - 1)
        return false;
    for (; i < kRec500Prefix - 1; ++i)
        if (!IsDigit(line[i]))
            return false;
    return true;
}

std::optional<int> LineType(std::string_view line) {
    std::string_view text = line;
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    if (StartsWithTag(text, format_facts::kTagR4))
        return kR4;
    if (StartsWithTag(text, format_facts::kTagR5))
        return kR5;
    if (StartsWithTag(text, format_facts::kTagM5))
        return kM5;
    if (HasRec500Prefix(line))
        return kRec500;
    return std::nullopt;
}

// A field's token as the module reads it: up to the first space, a digit in third place dropped.
std::string Token(std::string_view field) {
    std::string token(field.substr(0, field.find(' ')));
    if (token.size() > format_facts::kFieldNumberPlace && IsDigit(token[format_facts::kFieldNumberPlace]))
        token.erase(format_facts::kFieldNumberPlace, 1);
    return token;
}

std::optional<int> Integer(std::string_view text) {
    text = Trim(text);
    int value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t bar = line.find('|', start);
        fields.push_back(
            line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    return fields;
}

void LookAtM5Line(std::string_view line, FileLook& look, std::vector<std::string>& texts) {
    const std::vector<std::string_view> fields = Fields(line);
    std::optional<int> field21, field22;
    bool pointLine = false, hasX = false, hasY = false;
    for (std::size_t f = 1; f < fields.size(); ++f) {
        const std::string_view field = fields[f];
        const std::size_t space = field.find(' ');
        if (space == std::string_view::npos || space == 0)
            continue;
        const std::string token = Token(field);
        const std::string_view value = field.substr(space + 1);
        if ((token == "PI" || token == "KR") && !pointLine) {
            pointLine = true;
            texts.emplace_back(value);
        } else if (token == "TI") {
            if (value.find(format_facts::kM5StationText) != std::string_view::npos)
                look.stationText = true;
        } else if (token == "21") {
            field21 = Integer(value);
        } else if (token == "22") {
            field22 = Integer(value);
        } else if (pointLine) {
            hasX = hasX || token == "X" || token == "N" || token == "N_";
            hasY = hasY || token == "Y" || token == "E" || token == "E_";
        }
    }
    if (pointLine) {
        look.coordinateLine = look.coordinateLine || (hasX && hasY);
        if (fields.size() > 2 && Trim(fields.back()) == "O")
            look.stationMarker = true;
    }
    // The header's code columns; the name takes the rest of the text after them.
    if (!look.headerCode && field21 && field22 && *field21 >= 1 && *field21 <= *field22 &&
        *field22 < kM5Width) {
        look.headerCode = Span{*field21, *field22 - *field21 + 1};
        look.headerName = Span{*field22 + 1, kM5Width - *field22};
    }
}

// A REC500 text written from the first position in letters only (OR.COOR, POLAR, INPUT) is a
// caption of the instrument, not a point.
bool IsRec500Caption(std::string_view text) {
    if (text.empty() || IsBlank(text[0]))
        return false;
    for (char c : text) {
        if (IsBlank(c))
            break;
        if (!IsLetter(c) && c != '.')
            return false;
    }
    return true;
}

bool IsBlockIdentifier(std::string_view word) {
    for (std::string_view identifier : format_facts::kValueTokens)
        if (word == identifier)
            return true;
    return false;
}

// The point-identification field of a REC500 line (after its prefix): its 28 characters, or fewer
// when a data block (an identifier, a blank, a number) begins inside them.
std::string_view Rec500PointText(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size() && i < static_cast<std::size_t>(kRec500Width)) {
        if (IsBlank(rest[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && !IsBlank(rest[end]))
            ++end;
        std::size_t next = end;
        while (next < rest.size() && rest[next] == ' ')
            ++next;
        const bool number =
            next < rest.size() && next > end &&
            (IsDigit(rest[next]) || rest[next] == '-' || rest[next] == '+' || rest[next] == '.');
        if (number && IsBlockIdentifier(rest.substr(i, end - i)))
            return rest.substr(0, i);
        i = end;
    }
    return rest.substr(0, kRec500Width);
}

struct Run {
    int start; // from 1
    int end;   // inclusive
};

std::vector<Run> Runs(std::string_view text) {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < text.size();) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && !IsBlank(text[j]))
            ++j;
        runs.push_back(Run{static_cast<int>(i) + 1, static_cast<int>(j)});
        i = j;
    }
    return runs;
}

int CharClass(char c) { return IsDigit(c) ? 1 : IsLetter(c) ? 2 : 0; }

// Where the second field begins, 0 for nowhere: the position most texts vote for, anywhere from after
// the first run to the start of the second in a text of two runs; failing those, where a glued text
// turns from digits to letters or back.
int FieldBoundary(const std::vector<std::string>& texts, const std::vector<std::vector<Run>>& runs) {
    std::map<int, std::size_t> votes;
    for (const auto& textRuns : runs)
        if (textRuns.size() == 2)
            for (int b = textRuns[0].end + 1; b <= textRuns[1].start; ++b)
                ++votes[b];
    if (votes.empty()) {
        for (std::size_t t = 0; t < texts.size(); ++t) {
            if (runs[t].size() != 1)
                continue;
            for (int p = runs[t][0].start + 1; p <= runs[t][0].end; ++p) {
                const int before = CharClass(texts[t][p - 2]);
                const int after = CharClass(texts[t][p - 1]);
                if (before != 0 && after != 0 && before != after)
                    ++votes[p];
            }
        }
    }
    int boundary = 0;
    std::size_t best = 0;
    for (const auto& [b, count] : votes)
        if (count > best) {
            best = count;
            boundary = b;
        }
    return boundary;
}

// One side of the boundary: the columns its texts take, how many texts have it, their values.
struct Field {
    int first = INT32_MAX, last = 0;
    std::size_t texts = 0;
    std::set<std::string> values;
};

void SplitAt(int boundary, const std::vector<std::string>& texts, const std::vector<std::vector<Run>>& runs,
             Field& left, Field& right) {
    for (std::size_t t = 0; t < texts.size(); ++t) {
        std::string leftText, rightText;
        for (const Run& run : runs[t]) {
            if (run.start < boundary) {
                const int end = std::min(run.end, boundary - 1);
                left.first = std::min(left.first, run.start);
                left.last = std::max(left.last, end);
                leftText += texts[t].substr(run.start - 1, end - run.start + 1);
            }
            if (run.end >= boundary) {
                const int start = std::max(run.start, boundary);
                right.first = std::min(right.first, start);
                right.last = std::max(right.last, run.end);
                rightText += texts[t].substr(start - 1, run.end - start + 1);
            }
        }
        if (!leftText.empty()) {
            ++left.texts;
            left.values.insert(leftText);
        }
        if (!rightText.empty()) {
            ++right.texts;
            right.values.insert(rightText);
        }
    }
}

} // namespace

std::string DeviceName(int deviceType) {
    switch (deviceType) {
    case kR4:
        return "R4";
    case kR5:
        return "R5";
    case kRec500:
        return "REC500";
    case kM5:
        return "M5";
    }
    return "type " + std::to_string(deviceType);
}

const char* DeviceOption(int deviceType) {
    switch (deviceType) {
    case kR4:
        return "r4";
    case kR5:
        return "r5";
    case kRec500:
        return "rec500";
    case kM5:
        return "m5";
    }
    return "";
}

Columns FindColumns(const std::vector<std::string>& texts) {
    std::vector<std::vector<Run>> runs;
    runs.reserve(texts.size());
    for (const std::string& text : texts)
        runs.push_back(Runs(text));
    Columns columns;
    int first = INT32_MAX, last = 0;
    for (const auto& textRuns : runs)
        for (const Run& run : textRuns) {
            first = std::min(first, run.start);
            last = std::max(last, run.end);
        }
    if (last == 0)
        return columns;
    const int boundary = FieldBoundary(texts, runs);
    Field left, right;
    if (boundary != 0)
        SplitAt(boundary, texts, runs, left, right);
    if (left.texts == 0 || right.texts == 0) {
        columns.name = Span{first, last - first + 1};
        return columns;
    }
    // The two fields meet at the boundary, so that a longer value of either still fits.
    const Span leftSpan{left.first, boundary - left.first};
    const Span rightSpan{boundary, right.last - boundary + 1};
    // A name tells points apart, a code repeats: more distinct values, then fewer repeats.
    bool nameLeft = left.values.size() > right.values.size();
    if (left.values.size() == right.values.size())
        nameLeft = left.values.size() * right.texts >= right.values.size() * left.texts;
    columns.name = nameLeft ? leftSpan : rightSpan;
    columns.code = nameLeft ? rightSpan : leftSpan;
    return columns;
}

CLooker::CLooker() { look_.opened = true; }

void CLooker::Add(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (Trim(line).empty())
        return;
    ++look_.lines;
    const std::optional<int> type = LineType(line);
    if (!type)
        return;
    ++look_.tagged[*type];
    if (*type == kM5) {
        const std::size_t before = m5Texts_.size();
        LookAtM5Line(line, m5Look_, m5Texts_);
        if (m5Texts_.size() > before) {
            ++m5Look_.pointTexts;
            if (m5Texts_.size() > kMaxTexts)
                m5Texts_.pop_back();
        }
    } else if (*type == kRec500) {
        const std::string_view text = Rec500PointText(line.substr(kRec500Prefix));
        if (!IsRec500Caption(text)) {
            ++rec500Texts_;
            if (rec500TextList_.size() < kMaxTexts)
                rec500TextList_.emplace_back(text);
        }
    }
}

FileLook CLooker::Finish() {
    FileLook look = look_;
    std::size_t most = 0;
    for (int type = kR4; type <= kM5; ++type)
        if (look.tagged[type] > most) {
            most = look.tagged[type];
            look.device = type;
        }
    Columns columns;
    if (look.device == kM5) {
        look.headerName = m5Look_.headerName;
        look.headerCode = m5Look_.headerCode;
        look.stationText = m5Look_.stationText;
        look.stationMarker = m5Look_.stationMarker;
        look.coordinateLine = m5Look_.coordinateLine;
        look.pointTexts = m5Look_.pointTexts;
        columns = FindColumns(m5Texts_);
    } else if (look.device == kRec500) {
        look.pointTexts = rec500Texts_;
        columns = FindColumns(rec500TextList_);
    }
    look.columnName = columns.name;
    look.columnCode = columns.code;
    return look;
}

FileLook LookAtLines(const std::vector<std::string>& lines) {
    CLooker looker;
    for (const std::string& line : lines)
        looker.Add(line);
    return looker.Finish();
}

FileLook LookAtFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return FileLook{};
    CLooker looker;
    // The lines as getline splits them, read in blocks: getline's pass over each character costs
    // several times more where the C++ library guards every character against exceptions (the
    // browser page's WebAssembly build).
    std::vector<char> block(std::size_t{1} << 16);
    std::string line; // a line that runs on past the block
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const char* text = block.data();
        const char* const end = text + in.gcount();
        while (text < end) {
            const auto* lineEnd =
                static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
            if (lineEnd == nullptr) {
                line.append(text, end);
                break;
            }
            if (line.empty()) {
                looker.Add(std::string_view(text, static_cast<std::size_t>(lineEnd - text)));
            } else {
                line.append(text, lineEnd);
                looker.Add(line);
                line.clear();
            }
            text = lineEnd + 1;
        }
    }
    if (!line.empty())
        looker.Add(line);
    return looker.Finish();
}

} // namespace cli
