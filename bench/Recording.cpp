#include "Recording.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

namespace bench {

namespace {

// splitmix64: small, fast, and the same on every platform.
class CRandom {
public:
    explicit CRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 to n - 1.
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
    // true with probability percent / 100.
    bool Chance(unsigned percent) { return Below(100) < percent; }
    double Real(double low, double high) {
        return low + (high - low) * static_cast<double>(Next() >> 11) / static_cast<double>(1ULL << 53);
    }

private:
    std::uint64_t state_;
};

// One field of a recording line, before the format lays it out.
struct SItem {
    enum EKind { kPointId, kText, kValue, kBlank };
    EKind kind = kBlank;
    std::string token; // value token ("SD", "Hz", ...), or "PI"/"KR" for point identifications
    std::string name;  // point name (kPointId)
    std::string code;  // point code (kPointId); the text for kText
    std::string number;
    std::string unit;
};

struct SLine {
    std::vector<SItem> items;
    bool stationMarker = false; // M5: the line ends with the marker O
};

std::string Fixed(double v, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

std::string Int(unsigned v, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*u", width, v);
    return buffer;
}

void PadRight(std::string& out, std::size_t from, std::size_t width) {
    if (out.size() < from + width)
        out.append(from + width - out.size(), ' ');
}

// token, the number right-aligned so that both fill leftWidth, a space, the unit padded to 4.
void AppendValue(std::string& out, const SItem& item, std::size_t leftWidth) {
    const std::size_t start = out.size();
    out += item.token;
    const std::size_t used = item.token.size() + item.number.size();
    out.append(used < leftWidth ? leftWidth - used : 1, ' ');
    out += item.number;
    if (!item.unit.empty()) {
        out += ' ';
        out += item.unit;
    }
    PadRight(out, start, leftWidth + 5);
}

// The point-identification text of REC500 and M5: name at positions 1 to 5, code at 10 to 14.
std::string IdText(const std::string& name, const std::string& code, std::size_t width) {
    std::string text(width, ' ');
    text.replace(0, std::min<std::size_t>(name.size(), 5), name, 0, 5);
    text.replace(9, std::min<std::size_t>(code.size(), 5), code, 0, 5);
    return text;
}

// R4 and R5: "For R4|" (and "Adr nnnn|" in R5), then fields of 19 characters, each ended by "|".
void RenderR(std::string& out, const SLine& line, bool r5, std::size_t index) {
    out += r5 ? "For R5|" : "For R4|";
    if (r5) {
        out += "Adr ";
        out += Int(static_cast<unsigned>((index + 1) % 10000), 4);
        out += '|';
    }
    std::size_t values = 0;
    for (const SItem& item : line.items) {
        switch (item.kind) {
        case SItem::kPointId: {
            // code in the first three characters, name in the next four
            std::string code = item.code.substr(0, 3);
            code.resize(3, ' ');
            std::string name = item.name.substr(0, 4);
            out += item.token + " " + code + std::string(4 - name.size(), ' ') + name;
            break;
        }
        case SItem::kText: {
            const std::size_t start = out.size();
            out += "TI " + item.code;
            PadRight(out, start, 10);
            break;
        }
        case SItem::kValue:
            AppendValue(out, item, 14);
            ++values;
            break;
        case SItem::kBlank:
            out.append(19, ' ');
            ++values;
            break;
        }
        out += '|';
    }
    for (; values < 3; ++values)
        out += "                   |";
}

// M5: "For M5|Adr nnnnn|", a 31-character identification or text field, then value fields of 22.
void RenderM5(std::string& out, const SLine& line, std::size_t index) {
    out += "For M5|Adr ";
    out += Int(static_cast<unsigned>((index + 1) % 100000), 5);
    out += '|';
    std::size_t values = 0;
    bool lead = false;
    for (const SItem& item : line.items) {
        switch (item.kind) {
        case SItem::kPointId:
            out += "PI1 " + IdText(item.name, item.code, 27);
            lead = true;
            break;
        case SItem::kText: {
            const std::size_t start = out.size();
            out += "TI  " + item.code;
            PadRight(out, start, 31);
            lead = true;
            break;
        }
        case SItem::kValue:
            if (!lead) {
                out.append(31, ' ');
                out += '|';
                lead = true;
            }
            AppendValue(out, item, 17);
            ++values;
            break;
        case SItem::kBlank:
            out.append(22, ' ');
            ++values;
            break;
        }
        out += '|';
    }
    for (; values < 4; ++values)
        out += "                      |";
    out += line.stationMarker ? 'O' : ' ';
}

// REC500: "   nnnn ", a 28-character identification field, then blocks, padded to 79 characters.
void RenderRec500(std::string& out, const SLine& line, std::size_t index) {
    const std::size_t start = out.size();
    out += "   ";
    out += Int(static_cast<unsigned>((index + 1) % 10000), 4);
    out += ' ';
    std::string id(28, ' ');
    for (const SItem& item : line.items) {
        if (item.kind == SItem::kPointId)
            id = IdText(item.name, item.code, 28);
        else if (item.kind == SItem::kText)
            id = IdText(item.code, "", 28);
    }
    out += id;
    for (const SItem& item : line.items) {
        if (item.kind != SItem::kValue)
            continue;
        const std::size_t width = item.token == "Z" ? 10 : 14;
        out += item.token;
        const std::size_t used = item.token.size() + item.number.size();
        out.append(used < width ? width - used : 1, ' ');
        out += item.number;
        out += ' ';
    }
    PadRight(out, start, 79);
}

void Render(std::string& out, EFormat format, const SLine& line, std::size_t index) {
    switch (format) {
    case EFormat::R4:
        RenderR(out, line, false, index);
        break;
    case EFormat::R5:
        RenderR(out, line, true, index);
        break;
    case EFormat::Rec500:
        RenderRec500(out, line, index);
        break;
    case EFormat::M5:
        RenderM5(out, line, index);
        break;
    }
    out += '\n';
}

// The survey: stations, each with its setup, an orientation and a run of observations.
class CSurvey {
public:
    CSurvey(EFormat format, std::uint64_t seed) : format_(format), random_(seed) {}

    // The next line of the recording.
    SLine Next() {
        if (queue_.empty())
            Plan();
        SLine line = std::move(queue_.front());
        queue_.pop_front();
        return line;
    }

private:
    SItem Point(const std::string& name, const std::string& code) const {
        SItem item;
        item.kind = SItem::kPointId;
        item.token = format_ == EFormat::R4 || format_ == EFormat::R5 ? "KR" : "PI";
        item.name = name;
        item.code = code;
        return item;
    }
    static SItem Text(const std::string& text) {
        SItem item;
        item.kind = SItem::kText;
        item.code = text;
        return item;
    }
    SItem Value(const char* token, const std::string& number, const char* unit) const {
        SItem item;
        item.kind = SItem::kValue;
        item.token = token;
        item.number = number;
        // REC500 blocks carry no unit word
        if (format_ != EFormat::Rec500)
            item.unit = unit;
        return item;
    }
    SItem Length(const char* token, double metres) const {
        return Value(token, Fixed(feet_ ? metres / 0.3048 : metres, 3), feet_ ? "ft" : "m");
    }
    // An angle in degrees, written in the unit of the station.
    SItem Angle(const char* token, double degrees) const {
        if (format_ == EFormat::Rec500 || angleUnit_ == 0) {
            const int d = static_cast<int>(degrees);
            const double minutes = (degrees - d) * 60.0;
            const int m = static_cast<int>(minutes);
            const int s = static_cast<int>((minutes - m) * 60.0);
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%d.%02d%02d", d, m, s);
            return Value(token, buffer, "DMS");
        }
        if (angleUnit_ == 1)
            return Value(token, Fixed(degrees / 0.9, 4), "grd");
        return Value(token, Fixed(degrees, 4), "deg");
    }
    std::string PointName() { return std::to_string(1000 + (pointNumber_++ % 9000)); }
    std::string PointCode() {
        static const char* const codes[] = {"CONTR", "0863",  "0821", "A6", "SOS",
                                            "67R",   "FENCE", "TREE", "BLD"};
        return codes[random_.Below(sizeof codes / sizeof codes[0])];
    }

    void Add(std::vector<SItem> items, bool marker = false) {
        SLine line;
        line.items = std::move(items);
        line.stationMarker = marker;
        queue_.push_back(std::move(line));
    }

    // Queues the lines of the next station: setup, orientation, observations.
    void Plan() {
        const unsigned roll = random_.Below(100);
        angleUnit_ = roll < 85 ? 0 : roll < 95 ? 1 : 2;
        feet_ = random_.Chance(5);
        x_ += random_.Real(-200, 200);
        y_ += random_.Real(-200, 200);
        z_ = random_.Real(100, 200);
        const std::string station = "S" + std::to_string(++stationNumber_ % 10000);

        Add({Text("STAT. " + station)});
        Add({Text("INPUT"), Length("th", random_.Real(1.3, 1.8)), Length("ih", random_.Real(1.4, 1.7))});
        {
            const bool celsius = random_.Chance(80);
            const unsigned p = random_.Below(3);
            const double hPa = random_.Real(980, 1030);
            Add({Text("INPUT"),
                 Value("T_", celsius ? Fixed(random_.Real(-5, 30), 0) : Fixed(random_.Real(30, 85), 0),
                       celsius ? "C" : "F"),
                 Value("P",
                       p == 0   ? Fixed(hPa, 0)
                       : p == 1 ? Fixed(hPa * 0.750062, 0)
                                : Fixed(hPa * 0.02953, 2),
                       p == 0   ? "hPa"
                       : p == 1 ? "Torr"
                                : "InMerc")});
        }
        Add({Point(station, "STN"), Length("X", x_), Length("Y", y_), Length("Z", z_)},
            format_ == EFormat::M5 && random_.Chance(30));

        // orientation on a backsight: Set Hz with the angle, the backsight, then the polar run
        const bool twice = random_.Chance(20);
        Add({Text("Set Hz"), Angle("Hz", 0.0)});
        if (twice)
            Add({Text("Set Hz")});
        Observation(PointName(), "BS");
        Add({Text("POLAR")});

        const unsigned count = 20 + random_.Below(41);
        for (unsigned i = 0; i < count; ++i) {
            const unsigned what = random_.Below(100);
            if (what < 60) {
                Observation(PointName(), PointCode());
            } else if (what < 72) {
                Add({Point(PointName(), PointCode()), Length("X", x_ + random_.Real(-150, 150)),
                     Length("Y", y_ + random_.Real(-150, 150)), Length("Z", z_ + random_.Real(-5, 5))});
            } else if (what < 82) {
                Add({Text("INPUT"), Length("th", random_.Real(0.0, 2.5))});
            } else if (what < 90) {
                Add({Point(PointName(), PointCode()), Length("HD", random_.Real(2, 300)),
                     Length("h", random_.Real(-5, 5)), Angle("Hz", random_.Real(0, 360))});
            } else if (what < 95) {
                const bool none = random_.Chance(50);
                Add({Text(none ? "NO REFLECTOR             DR" : "NORMAL REFLECTOR         PR")});
            } else if (what < 97) {
                // hidden point: two auxiliary points, a third with its offset, then the point itself
                Add({Text("HIDDEN POINT")});
                Observation(PointName(), "AUX");
                Observation(PointName(), "AUX");
                Add({Point(PointName(), "AUX"), Length("dT", random_.Real(0.1, 2.0)), Length("SD", 2.0)});
                Observation(PointName(), PointCode());
            } else {
                Add({Point(PointName(), PointCode()), Length("Z", z_ + random_.Real(-5, 5))});
            }
        }
    }

    // A polar observation; M5 recordings follow it with the computed coordinates.
    void Observation(const std::string& name, const std::string& code) {
        const double sd = random_.Real(2, 400);
        const double hz = random_.Real(0, 360);
        const double v = random_.Real(70, 110);
        Add({Point(name, code), Length("SD", sd), Angle("Hz", hz), Angle("V1", v)});
        if (format_ == EFormat::M5)
            Add({Point(name, code), Length("Y", y_ + sd * 0.5), Length("X", x_ + sd * 0.8),
                 Length("Z", z_ + random_.Real(-5, 5))});
    }

    EFormat format_;
    CRandom random_;
    std::deque<SLine> queue_;
    int angleUnit_ = 0; // 0 DMS, 1 grd, 2 deg
    bool feet_ = false;
    double x_ = 5000, y_ = 3000, z_ = 150;
    unsigned pointNumber_ = 0;
    unsigned stationNumber_ = 0;
};

struct SFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool WriteAll(const std::string& path, const std::string& text) {
    std::unique_ptr<std::FILE, SFileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    return std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
}

} // namespace

const char* FormatName(EFormat format) {
    switch (format) {
    case EFormat::R4:
        return "r4";
    case EFormat::R5:
        return "r5";
    case EFormat::Rec500:
        return "rec500";
    case EFormat::M5:
        return "m5";
    }
    return "?";
}

int DeviceType(EFormat format) {
    switch (format) {
    case EFormat::R4:
        return 0;
    case EFormat::R5:
        return 1;
    case EFormat::Rec500:
        return 2;
    case EFormat::M5:
        return 3;
    }
    return -1;
}

bool WriteRecording(EFormat format, std::size_t lineCount, const std::string& path, std::uint64_t seed) {
    std::unique_ptr<std::FILE, SFileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    CSurvey survey(format, seed);
    std::string chunk;
    for (std::size_t i = 0; i < lineCount; ++i) {
        Render(chunk, format, survey.Next(), i);
        if (chunk.size() >= (1u << 20) || i + 1 == lineCount) {
            if (std::fwrite(chunk.data(), 1, chunk.size(), file.get()) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return true;
}

bool WriteLongLine(EFormat format, std::size_t charCount, const std::string& path, std::uint64_t seed) {
    CRandom random(seed);
    std::string line;
    std::string field;
    const auto number = [&random](double low, double high, int decimals) {
        return Fixed(random.Real(low, high), decimals);
    };
    switch (format) {
    case EFormat::R4:
    case EFormat::R5:
        line = format == EFormat::R4 ? "For R4|KR 67R1102|" : "For R5|Adr 0001|KR 67R1102|";
        break;
    case EFormat::M5:
        line = "For M5|Adr 00001|PI1 " + IdText("1102", "CONTR", 27) + "|";
        break;
    case EFormat::Rec500:
        line = "   0001 " + IdText("1102", "0863", 28);
        break;
    }
    static const char* const tokens[] = {"SD", "Hz", "V1", "X", "Y", "Z"};
    for (unsigned i = 0;; ++i) {
        field.clear();
        SItem item;
        item.kind = SItem::kValue;
        item.token = tokens[i % 6];
        const bool angle = i % 6 == 1 || i % 6 == 2;
        item.number = angle ? number(0, 359, 4) : number(-999, 999, 3);
        if (format != EFormat::Rec500)
            item.unit = angle ? "DMS" : "m";
        switch (format) {
        case EFormat::R4:
        case EFormat::R5:
            AppendValue(field, item, 14);
            field += '|';
            break;
        case EFormat::M5:
            AppendValue(field, item, 17);
            field += '|';
            break;
        case EFormat::Rec500:
            field = item.token + " " + item.number + " ";
            break;
        }
        if (line.size() + field.size() > charCount)
            break;
        line += field;
    }
    line.append(charCount - line.size(), ' ');
    line += '\n';
    return WriteAll(path, line);
}

} // namespace bench
