#include "LandXml.h"

#include "TextBuffer.h"
#include "XmlWriter.h"

#include <fmt/format.h>

#include <future>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace cli::exporting {

namespace {

// XML 1.0 cannot hold most control characters, not even escaped: they become U+FFFD. The writer
// escapes the rest (&, <, >, quotes).
std::string XmlText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            result += "\xEF\xBF\xBD";
        else
            result += c;
    }
    return result;
}

class CLandXml {
public:
    CLandXml(std::ostream& out, const Survey& survey) : out_(out), survey_(survey) {}

    void Write(const ExportOptions& options);

private:
    // An attribute of a recorded text.
    static void TextAttribute(CXmlWriter& xml, const char* name, std::string_view value) {
        for (const char c : value) {
            if (static_cast<unsigned char>(c) < 0x20) {
                xml.Attribute(name, XmlText(value));
                return;
            }
        }
        xml.Attribute(name, value);
    }
    static void NumberAttribute(CXmlWriter& xml, const char* name, const std::optional<double>& value) {
        if (value) {
            char text[kMaxNumberChars];
            xml.Attribute(name,
                          std::string_view(text, static_cast<std::size_t>(WriteNumber(text, *value) - text)));
        }
    }
    static void CoordinatesText(CXmlWriter& xml, double x, double y, const std::optional<double>& z) {
        char text[3 * kMaxNumberChars];
        char* end = WriteNumber(text, x);
        *end++ = ' ';
        end = WriteNumber(end, y);
        if (z) {
            *end++ = ' ';
            end = WriteNumber(end, *z);
        }
        xml.Text(std::string_view(text, static_cast<std::size_t>(end - text)));
    }
    void RecordFeature(CXmlWriter& xml, const SurveyRecord& record) const;
    static void Note(CXmlWriter& xml, const char* text) {
        xml.Start("FieldNote");
        xml.Text(text);
        xml.End();
    }
    const std::string& PointName(const SurveyPoint& point) const {
        return names_[static_cast<std::size_t>(&point - survey_.points.data())];
    }
    void UniqueNames();
    void CgPoint(CXmlWriter& xml, const SurveyPoint& point) const;
    // The InstrumentSetup elements of a setup, numbered on from number.
    void SetupElements(CXmlWriter& xml, const Setup& setup, std::size_t number) const;
    void Setups(CXmlWriter& xml, CProgressSteps& progress, std::size_t done);

    std::ostream& out_;
    const Survey& survey_;
    std::vector<std::string> names_;
};

// The end of the observations of a setup from o that one InstrumentSetup holds: LandXML gives a
// setup one instrument height, and a new height in force begins another.
std::size_t GroupEnd(const Setup& setup, std::size_t o, std::optional<double>& instrumentHeight) {
    std::size_t end = o;
    bool first = true; // no observation other than a backsight yet
    instrumentHeight.reset();
    for (; end < setup.observations.size(); ++end) {
        const Sight& sight = setup.sights[end];
        if (sight.backsight)
            continue;
        if (!first && instrumentHeight != sight.instrumentHeight)
            break;
        instrumentHeight = sight.instrumentHeight;
        first = false;
    }
    return end;
}

// CgPoint names are unique in LandXML and the references name them. A name that another point of
// the export has too, or no name, gets "@LINE" ("@FILE:LINE" with several files, FILE counted from 1);
// the recorded name stays in desc.
void CLandXml::UniqueNames() {
    const std::vector<SurveyPoint>& points = survey_.points;
    const std::size_t count = points.size();
    // Whether another point has the name too: counted in a few hash maps at once, each for the
    // names of its share of the hashes, by views into the survey's store.
    std::vector<std::size_t> hashes(count);
    InParallel(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p)
            hashes[p] = std::hash<std::string_view>()(points[p].record->Name());
    });
    const std::size_t parts = FormatThreads();
    std::vector<std::unordered_map<std::string_view, std::size_t>> uses(parts);
    InParallel(parts, [&](std::size_t begin, std::size_t end) {
        for (std::size_t part = begin; part < end; ++part) {
            uses[part].reserve(count / parts);
            for (std::size_t p = 0; p < count; ++p)
                if (hashes[p] % parts == part)
                    ++uses[part][points[p].record->Name()];
        }
    });
    std::vector<char> shared(count); // the name is another point's too
    InParallel(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
            const auto& part = uses[hashes[p] % parts];
            const auto found = part.find(points[p].record->Name());
            shared[p] = found != part.end() && found->second > 1 ? 1 : 0;
        }
    });
    std::vector<std::size_t>().swap(hashes);
    std::vector<std::unordered_map<std::string_view, std::size_t>>().swap(uses);

    // A made name is the recorded one, "@" and where it is: made names meet only where two points of
    // one name have one place, and a recorded one kept as it is meets one only where it holds "@". In
    // most surveys neither happens, and no name needs to be looked up.
    bool mayMeet = false;
    for (std::size_t p = 0; p < count && !mayMeet; ++p) {
        const SurveyRecord& record = *points[p].record;
        const SurveyRecord* previous = p > 0 ? points[p - 1].record : nullptr;
        mayMeet = record.line == 0 ||
                  (previous != nullptr && previous->file == record.file && previous->line >= record.line) ||
                  (shared[p] == 0 && record.Name().find('@') != std::string_view::npos);
    }
    const auto nameOf = [&](std::size_t p) {
        const SurveyRecord& record = *points[p].record;
        std::string name(record.Name());
        if (name.empty() || shared[p] != 0)
            name += survey_.files.size() > 1 ? fmt::format("@{}:{}", record.file + 1, record.line)
                                             : fmt::format("@{}", record.line);
        return name;
    };
    if (!mayMeet) {
        names_.resize(count);
        InParallel(count, [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p)
                names_[p] = nameOf(p);
        });
        return;
    }
    // Hashed by views of the names made into names_, whose strings stay in place (reserved at
    // once, never changed once taken).
    names_.reserve(count);
    std::unordered_set<std::string_view> taken;
    taken.reserve(count);
    for (std::size_t p = 0; p < count; ++p) {
        std::string name = nameOf(p);
        // A recorded name may look like a made one.
        if (taken.count(name) != 0) {
            std::size_t n = 2;
            while (taken.count(name + "~" + std::to_string(n)) != 0)
                ++n;
            name += "~" + std::to_string(n);
        }
        names_.push_back(std::move(name));
        taken.insert(names_.back());
    }
}

// A record that no other element holds: its name, code, where it is and what values it has.
void CLandXml::RecordFeature(CXmlWriter& xml, const SurveyRecord& record) const {
    xml.Start("Feature");
    TextAttribute(xml, "name", record.Name());
    if (!record.Code().empty())
        TextAttribute(xml, "code", record.Code());
    const auto property = [&xml](const char* label, std::string_view value) {
        xml.Start("Property");
        xml.Attribute("label", label);
        xml.Attribute("value", value);
        xml.End();
    };
    if (record.file < survey_.files.size())
        property("file", XmlText(survey_.files[record.file]));
    property("line", std::to_string(record.line));
    const std::pair<const char*, SurveyValue> values[] = {
        {"x", SurveyValue::X},
        {"y", SurveyValue::Y},
        {"z", SurveyValue::Z},
        {"targetHeight", SurveyValue::TargetHeight},
        {"instrumentHeight", SurveyValue::InstrumentHeight},
        {"temperature", SurveyValue::Temperature},
        {"pressure", SurveyValue::Pressure},
    };
    for (const auto& [label, value] : values)
        if (const std::optional<double> number = record.Get(value))
            property(label, Number(*number));
    xml.End();
}

void CLandXml::CgPoint(CXmlWriter& xml, const SurveyPoint& point) const {
    const SurveyRecord& record = *point.record;
    xml.Start("CgPoint");
    TextAttribute(xml, "name", PointName(point));
    if (!record.Name().empty())
        TextAttribute(xml, "desc", record.Name());
    if (!record.Code().empty())
        TextAttribute(xml, "code", record.Code());
    if (point.computed)
        xml.Attribute("role", "calculated");
    CoordinatesText(xml, point.x, point.y, point.z);
    xml.End();
}

} // namespace

void WriteLandXml(std::ostream& out, const Survey& survey, const ExportOptions& options) {
    CLandXml(out, survey).Write(options);
}

// The pieces of the document that its points and setups make are written on a few threads, each
// with an XML writer of its own, and handed to the stream in order.
void CLandXml::Write(const ExportOptions& options) {
    const Survey& survey = survey_;
    CXmlWriter xml(out_);
    std::size_t observations = 0;
    for (const Setup& setup : survey.setups)
        observations += setup.observations.size();
    // The names, the points, the observations.
    const std::size_t steps = 2 * survey.points.size() + survey.unplaced.size() + observations;
    CProgressSteps progress(options.progress, steps);
    std::size_t done = 0;

    xml.Declaration();
    xml.Start("LandXML");
    xml.Attribute("xmlns", "http://www.landxml.org/schema/LandXML-1.2");
    xml.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    xml.Attribute("xsi:schemaLocation", "http://www.landxml.org/schema/LandXML-1.2 "
                                        "http://www.landxml.org/schema/LandXML-1.2/LandXML-1.2.xsd");
    xml.Attribute("version", "1.2");
    xml.Attribute("date", options.date);
    xml.Attribute("time", options.time);

    xml.Start("Units");
    xml.Start("Metric");
    xml.Attribute("linearUnit", "meter");
    xml.Attribute("areaUnit", "squareMeter");
    xml.Attribute("volumeUnit", "cubicMeter");
    xml.Attribute("angularUnit", "decimal degrees");
    xml.Attribute("directionUnit", "decimal degrees");
    xml.Attribute("temperatureUnit", "celsius");
    xml.Attribute("pressureUnit", "HPA");
    xml.End();
    xml.End();

    xml.Start("Application");
    xml.Attribute("name", "elta-import");
    xml.Attribute("manufacturer", "elta-import");
    xml.End();

    // Target's index of names is made meanwhile, for the setups.
    std::future<void> indexed;
    if (!survey.setups.empty() && FormatThreads() > 1)
        indexed = std::async(std::launch::async, [&survey] { survey.IndexNames(); });
    UniqueNames();
    done += survey.points.size();
    progress.Reach(done);

    // Every point with a plan position; the X north, Y east order is LandXML's own. Computed
    // coordinates are marked by their role.
    if (!survey.points.empty() || !survey.unplaced.empty()) {
        xml.Start("CgPoints");
        xml.Children();
        const std::size_t depth = xml.Depth();
        FormatInOrder<std::string>(
            survey.points.size(), 4096,
            [this, depth](std::size_t begin, std::size_t end, std::string& text) {
                CXmlWriter piece(depth, std::move(text));
                for (std::size_t p = begin; p < end; ++p)
                    CgPoint(piece, survey_.points[p]);
                text = piece.Take();
            },
            [&](const std::string& text, std::size_t end) {
                out_.write(text.data(), static_cast<std::streamsize>(text.size()));
                progress.Reach(done + end);
            });
        done += survey.points.size();
        // The records that neither a point nor a setup holds, such as a line with a height only.
        for (const SurveyRecord* record : survey.unplaced) {
            RecordFeature(xml, *record);
            progress.Reach(++done);
        }
        xml.End();
    }

    if (indexed.valid())
        indexed.get();
    if (!survey.setups.empty())
        Setups(xml, progress, done);
    xml.Finish();
}

void CLandXml::SetupElements(CXmlWriter& xml, const Setup& setup, std::size_t number) const {
    const Survey& survey = survey_;
    const SurveyRecord* station = setup.station;
    const SurveyPoint* stationPoint =
        station != nullptr && HasPosition(*station) ? survey.PointOf(*station) : nullptr;
    // One element for each instrument height in force: LandXML gives a setup one.
    std::size_t o = 0;
    while (o < setup.observations.size()) {
        std::optional<double> instrumentHeight;
        const std::size_t end = GroupEnd(setup, o, instrumentHeight);
        xml.Start("InstrumentSetup");
        xml.Attribute("id", "setup" + std::to_string(++number));
        if (station != nullptr)
            TextAttribute(xml, "stationName",
                          stationPoint != nullptr ? std::string_view(PointName(*stationPoint))
                                                  : station->Name());
        else
            xml.Attribute("stationName", "");
        xml.Attribute("instrumentHeight", instrumentHeight ? Number(*instrumentHeight) : "0");
        if (station != nullptr) {
            xml.Start("InstrumentPoint");
            TextAttribute(xml, "name", station->Name());
            if (!station->Code().empty())
                TextAttribute(xml, "code", station->Code());
            if (stationPoint != nullptr) {
                TextAttribute(xml, "pntRef", PointName(*stationPoint));
                CoordinatesText(xml, stationPoint->x, stationPoint->y, stationPoint->z);
            }
            xml.End();
        } else {
            Note(xml, "These observations come before any station of their file: the station is "
                      "not known, and stationName is empty.");
        }
        if (!instrumentHeight)
            Note(xml, "No instrument height was recorded before these observations: "
                      "instrumentHeight 0 stands for an unknown height, and no elevation was "
                      "computed from them.");
        for (; o < end; ++o) {
            const SurveyRecord& observation = *setup.observations[o];
            const Sight& sight = setup.sights[o];
            if (!HasMeasurement(observation)) {
                RecordFeature(xml, observation);
                continue;
            }
            const SurveyPoint* target =
                sight.point != kNoPoint ? &survey.points[sight.point] : survey.Target(observation);
            const auto point = [&](const char* element) {
                xml.Start(element);
                TextAttribute(xml, "name", observation.Name());
                if (!observation.Code().empty())
                    TextAttribute(xml, "code", observation.Code());
                if (target != nullptr) {
                    TextAttribute(xml, "pntRef", PointName(*target));
                    CoordinatesText(xml, target->x, target->y, target->z);
                }
                xml.End();
            };
            const std::optional<double> horizontalAngle = observation.Get(SurveyValue::HorizontalAngle);
            if (sight.backsight && horizontalAngle) {
                xml.Start("Backsight");
                NumberAttribute(xml, "circle", horizontalAngle);
                NumberAttribute(xml, "targetHeight", sight.targetHeight);
                point("BacksightPoint");
                xml.End();
            }
            xml.Start("RawObservation");
            if (sight.backsight)
                xml.Attribute("purpose", "backsight");
            NumberAttribute(xml, "horizAngle", horizontalAngle);
            // The instrument records Hz oriented, a direction from north; not so a backsight's.
            if (!sight.backsight)
                NumberAttribute(xml, "azimuth", horizontalAngle);
            NumberAttribute(xml, "zenithAngle", observation.Get(SurveyValue::VerticalAngle));
            NumberAttribute(xml, "slopeDistance", observation.Get(SurveyValue::SlopeDistance));
            NumberAttribute(xml, "horizDistance", observation.Get(SurveyValue::HorizontalDistance));
            NumberAttribute(xml, "vertDistance", observation.Get(SurveyValue::HeightDifference));
            NumberAttribute(xml, "targetHeight", sight.targetHeight);
            point("TargetPoint");
            xml.End();
        }
        xml.End();
    }
}

void CLandXml::Setups(CXmlWriter& xml, CProgressSteps& progress, std::size_t done) {
    const Survey& survey = survey_;
    xml.Start("Survey");
    xml.Start("SurveyHeader");
    std::string files;
    for (const std::string& file : survey.files)
        files += (files.empty() ? "" : ", ") + file;
    TextAttribute(xml, "name", files);
    xml.End();
    // Where each setup's elements are numbered from, and its observations counted from.
    std::vector<std::size_t> numbers(survey.setups.size() + 1), observations(survey.setups.size() + 1);
    for (std::size_t s = 0; s < survey.setups.size(); ++s) {
        const Setup& setup = survey.setups[s];
        std::size_t elements = 0;
        std::optional<double> instrumentHeight;
        for (std::size_t o = 0; o < setup.observations.size(); ++elements)
            o = GroupEnd(setup, o, instrumentHeight);
        numbers[s + 1] = numbers[s] + elements;
        observations[s + 1] = observations[s] + setup.observations.size();
    }
    xml.Children();
    const std::size_t depth = xml.Depth();
    FormatInOrder<std::string>(
        survey.setups.size(), 512,
        [this, depth, &numbers](std::size_t begin, std::size_t end, std::string& text) {
            CXmlWriter piece(depth, std::move(text));
            for (std::size_t s = begin; s < end; ++s)
                SetupElements(piece, survey_.setups[s], numbers[s]);
            text = piece.Take();
        },
        [&](const std::string& text, std::size_t end) {
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            progress.Reach(done + observations[end]);
        });
    xml.End();
}

} // namespace cli::exporting
