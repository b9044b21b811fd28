// The page's side of the module, run in its worker: the plug-in made by CreatePlugin, each file
// imported the way elta-import imports it (the same run, the same report on stderr), and what the
// page asks of a file afterwards: its rows, a line of its text, its outputs.
#include "cli/command/ExitStatus.h"
#include "cli/command/PageOptions.h"
#include "cli/command/Progress.h"
#include "cli/convert/HostText.h"
#include "cli/convert/ImportRun.h"
#include "cli/convert/MessageText.h"
#include "cli/export/Crs.h"
#include "cli/export/Export.h"
#include "cli/export/Survey.h"
#include "cli/output/CsvWriter.h"
#include "cli/output/JsonWriter.h"
#include "cli/output/NumberText.h"
#include "cli/output/Output.h"
#include "cli/plan/Plan.h"
#include "cli/settings/SettingsStore.h"
#include "cli/settings/SettingsView.h"
#include "web/src/Gis.h"
#include <elta-import/Plugin.h>

#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace cli;
using nlohmann::json;

// What the program wrote to stderr since the last call: the worker's printErr gathers the lines.
std::vector<std::string> TakeErrorLines() {
    const std::string text = emscripten::val::module_property("takeErrors")().as<std::string>();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The page's transformation (proj4js, in the worker), on the triples in place.
std::ptrdiff_t ToLonLat(int code, std::vector<double>& triples) {
    const emscripten::val view(emscripten::typed_memory_view(triples.size(), triples.data()));
    return static_cast<std::ptrdiff_t>(emscripten::val::module_property("toLonLat")(code, view).as<double>());
}

// The module reports progress for every line: the page hears of each whole percent once.
class CProgressRelay {
public:
    void Start() { last_ = -1; }
    void Report(float percent) {
        const int whole = static_cast<int>(percent);
        if (whole == last_)
            return;
        last_ = whole;
        emscripten::val::module_property("onProgress")(whole);
    }

private:
    int last_ = -1;
};

constexpr std::size_t kMessagesShown = 10000;

// One file of the page: its import and what it gave.
struct CFile {
    CFile(Plugin::IGroundBasedMIP& plugin, const BaseSettings& base) : run(plugin, base, bar) {}

    CProgressBar bar{false}; // the page draws its own
    CImportRun run;
    std::string path; // where the worker put it
    std::string name; // the bare name, as the program was given it
    // The records as the target completes them: a deque grows without moving what it holds, which
    // for a vector of hundreds of thousands of records costs a good part of the import.
    std::deque<Record> records;
    std::uint32_t valueMask = 0;
};

// The settings the page's form gives, as the command line would give them: the rows set, and
// whether the instrument is each file's own ("auto").
struct PageChoice {
    PageOptions options = MakePageOptions();
    bool deviceAuto = true;
};

PageChoice ChoiceOf(const std::string& settings) {
    PageChoice choice;
    const json given = json::parse(settings, nullptr, false);
    if (!given.is_object())
        return choice;
    for (PageOption& option : choice.options) {
        const auto value = given.find(std::to_string(option.row));
        if (value == given.end() || !value->is_string())
            continue;
        option.value = value->get<std::string>();
        option.given = option.row != 0 || option.value != "auto";
    }
    choice.deviceAuto = !choice.options[0].given;
    return choice;
}

class CPage {
public:
    CPage() : plugin_(CRef<Plugin::IGroundBasedMIP>::Adopt(CreatePlugin())) {
        if (plugin_)
            info_ = RunInfo{TakeHostString(plugin_->GetName()), FormatGuid(plugin_->GetId())};
    }

    // Imports the file at folder/name as elta-import does; gives its index.
    std::string Import(const std::string& folder, const std::string& name, const std::string& settings);
    // The module's settings page with the form's rows set on it, as the page shows it then.
    std::string SettingsPage(const std::string& settings);
    std::string Rows(std::size_t file, std::size_t first, std::size_t count);
    emscripten::val Line(std::size_t file, std::uint32_t line);
    void Forget(std::size_t file);
    // crs: the --crs text, and the page's definition of its code as JSON ("null" when it has none);
    // date and time: the run's, "YYYY-MM-DD" and "HH:MM:SS" in UTC, for the plan and LandXML.
    std::string Write(std::size_t file, const std::string& format, const std::string& path,
                      const std::string& crs, const std::string& definition, const std::string& runDate,
                      const std::string& runTime);

private:
    // The plug-in with the module's defaults and then the rows set on its page, as elta-import does
    // before an import; kExitOk or the status after the messages on stderr.
    int ApplySettings(const PageChoice& choice, BaseSettings* base);

    CRef<Plugin::IGroundBasedMIP> plugin_;
    std::unique_ptr<CSettingsView> view_; // the page the module's controller was opened on last
    RunInfo info_;
    CProgressRelay progress_;
    std::vector<std::unique_ptr<CFile>> files_;
};

int CPage::ApplySettings(const PageChoice& choice, BaseSettings* base) {
    // The defaults of the module, as a first run with no settings file has them.
    CSettingsStore store(std::string(), info_.moduleId);
    store.Load();
    CSettingsStore::CReader reader(store);
    plugin_->LoadSettings(&reader);
    CMemorySettings saved;
    plugin_->SaveSettings(&saved);
    Plugin::IPropertyListViewController* controller = plugin_->GetPropertyListViewController();
    auto view = std::make_unique<CSettingsView>();
    int status = SetPageOptions(controller, *view, choice.options, false, choice.deviceAuto);
    if (status == kExitOk)
        status = CheckInstrument(*plugin_.Get(), controller, *view, store, choice.options);
    // The controller is left on the page that stays.
    if (controller != nullptr)
        controller->Initialize(view.get());
    view_ = std::move(view);
    if (status == kExitOk && base != nullptr)
        *base = MakeBaseSettings(*plugin_.Get(), store, saved, choice.options, choice.deviceAuto);
    return status;
}

std::string CPage::SettingsPage(const std::string& settings) {
    json page;
    if (!plugin_)
        return page.dump();
    TakeErrorLines();
    ApplySettings(ChoiceOf(settings), nullptr);
    page["errors"] = TakeErrorLines();
    json rows = json::array();
    for (const PageOption& option : MakePageOptions()) {
        const CSettingsView::Row* row = view_->FindRow(option.row);
        if (row == nullptr)
            continue;
        json items = json::array();
        for (const CSettingsView::Item& item : row->items)
            items.push_back({{"value", std::to_string(item.value)}, {"text", ShownText(item.text)}});
        rows.push_back({{"id", row->id},
                        {"caption", ShownText(row->caption)},
                        {"combo", row->combo},
                        {"enabled", row->enabled},
                        {"value", row->combo ? std::to_string(row->value) : Utf16ToUtf8(row->text)},
                        {"items", std::move(items)},
                        {"option", option.flag},
                        {"group", row->group}});
    }
    page["rows"] = std::move(rows);
    // The group captions and the preview as the page prints them: group lines stand at the margin,
    // rows are indented, the preview follows its heading.
    std::ostringstream printed;
    view_->Print(printed, [](int) { return std::string(); });
    json groups = json::array();
    std::string preview;
    bool inPreview = false;
    std::istringstream lines(printed.str());
    for (std::string line; std::getline(lines, line);) {
        if (line == "Preview:" || line == ShownText("Preview:"))
            inPreview = true;
        else if (inPreview && line.size() > 2)
            preview += line.substr(2) + "\n";
        else if (!inPreview && !line.empty() && line[0] != ' ')
            groups.push_back(line);
    }
    page["groups"] = std::move(groups);
    page["preview"] = preview;
    return page.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string CPage::Import(const std::string& folder, const std::string& name, const std::string& settings) {
    if (!plugin_)
        return json{{"error", "CreatePlugin gave no plug-in"}}.dump();
    // The run names the file as it was given: the bare name, read in its own folder.
    if (::chdir(folder.c_str()) != 0)
        return json{{"error", "the worker lost the file"}}.dump();
    TakeErrorLines();
    BaseSettings base;
    if (ApplySettings(ChoiceOf(settings), &base) != kExitOk) {
        const std::vector<std::string> errors = TakeErrorLines();
        std::string text;
        for (const std::string& line : errors)
            text += (text.empty() ? "" : "\n") + line;
        return json{{"error", text}, {"log", errors}}.dump(-1, ' ', false, json::error_handler_t::replace);
    }

    auto file = std::make_unique<CFile>(*plugin_.Get(), base);
    file->path = folder + "/" + name;
    file->name = name;
    CRecordTarget& target = file->run.Target();
    progress_.Start();
    target.onProgress = [this](const std::string&, float percent) { progress_.Report(percent); };
    std::deque<Record>& records = file->records;
    target.onRecord = [&records](const Record& record) { records.push_back(record); };
    file->run.ImportFiles({name}, [] { return false; });
    target.onProgress = nullptr;
    const std::vector<std::string> lines = TakeErrorLines();

    // The report of a file ends with its summary line, then the hint if it needs one.
    json report;
    report["log"] = lines;
    std::size_t summary = lines.size();
    if (summary > 0 && lines[summary - 1].rfind(name + ": hint: ", 0) == 0) {
        report["hint"] = lines[summary - 1].substr(name.size() + 8);
        --summary;
    }
    report["summary"] = summary > 0 ? lines[summary - 1] : std::string();
    const FileResult& result = target.Files().back();
    report["read"] = result.read;
    report["error"] = result.error;
    report["records"] = result.records;
    report["messageCount"] = result.messages;
    json messages = json::array();
    for (const Message& message : target.Messages()) {
        if (messages.size() == kMessagesShown)
            break;
        messages.push_back({{"line", message.line}, {"text", ShownText(message.text)}});
    }
    report["messages"] = std::move(messages);

    // The value columns some record fills, as the table shows them.
    for (const Record& record : file->records) {
        for (std::size_t v = 0; v < kValueColumns.size(); ++v)
            if ((record.*kValueColumns[v].member).has_value() ||
                (kValueColumns[v].member == &Record::verticalAngle && record.noVerticalAngle))
                file->valueMask |= 1U << v;
        if (record.pressure)
            file->valueMask |= 1U << kValueColumns.size();
    }
    json columns = {"Line", "Kind", "Name", "Code"};
    for (std::size_t v = 0; v <= kValueColumns.size(); ++v)
        if ((file->valueMask & (1U << v)) != 0)
            columns.push_back(v < kValueColumns.size() ? kValueColumns[v].table : "P");
    report["columns"] = std::move(columns);
    report["index"] = files_.size();
    files_.push_back(std::move(file));
    return report.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The cells of the records from first on, as the table output writes them.
std::string CPage::Rows(std::size_t file, std::size_t first, std::size_t count) {
    json rows = json::array();
    if (file >= files_.size() || !files_[file])
        return rows.dump();
    CFile& f = *files_[file];
    const std::deque<Record>& records = f.records;
    char text[kMaxFixedChars];
    for (std::size_t r = first; r < records.size() && r < first + count; ++r) {
        const Record& record = records[r];
        json cells = {record.line == 0 ? std::string() : std::to_string(record.line),
                      RecordKindName(record.kind), record.name, record.code};
        for (std::size_t v = 0; v <= kValueColumns.size(); ++v) {
            if ((f.valueMask & (1U << v)) == 0)
                continue;
            const bool pressure = v == kValueColumns.size();
            const std::optional<double>& value = pressure ? record.pressure : record.*kValueColumns[v].member;
            if (!value) {
                const bool none =
                    !pressure && kValueColumns[v].member == &Record::verticalAngle && record.noVerticalAngle;
                cells.push_back(none ? "none" : "");
            } else if (!pressure && kValueColumns[v].style == ValueColumn::Angle) {
                cells.push_back(std::string(text, WriteDms(text, *value)));
            } else {
                const bool length = !pressure && kValueColumns[v].style == ValueColumn::Length;
                cells.push_back(std::string(text, WriteFixed(text, *value, length ? 3 : 1)));
            }
        }
        rows.push_back(std::move(cells));
    }
    return rows.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The bytes of one line of the file (from 1), without its line end; the page decodes them.
emscripten::val CPage::Line(std::size_t file, std::uint32_t line) {
    std::string text;
    if (file < files_.size() && files_[file] && line > 0) {
        // Lines end at LF, as the module reads them; read in blocks, since a line may be far down.
        std::ifstream in(files_[file]->path, std::ios::binary);
        std::vector<char> block(std::size_t{1} << 16);
        std::uint32_t current = 1;
        bool done = false;
        while (!done &&
               (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)) {
            const char* at = block.data();
            const char* const end = at + in.gcount();
            while (at < end) {
                const auto* lineEnd =
                    static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
                if (current == line)
                    text.append(at, lineEnd != nullptr ? lineEnd : end);
                if (lineEnd == nullptr)
                    break;
                if (current++ == line) {
                    done = true;
                    break;
                }
                at = lineEnd + 1;
            }
        }
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    emscripten::val bytes = emscripten::val::global("Uint8Array").new_(text.size());
    bytes.call<void>("set", emscripten::val(emscripten::typed_memory_view(text.size(), text.data())));
    return bytes;
}

// Lets a file go: its records, its messages and the copy of it the worker holds.
void CPage::Forget(std::size_t file) {
    if (file >= files_.size() || !files_[file])
        return;
    ::unlink(files_[file]->path.c_str());
    files_[file].reset();
}

// Writes the output at path as `elta-import -f format` writes it; empty, or what went wrong.
std::string CPage::Write(std::size_t file, const std::string& format, const std::string& path,
                         const std::string& crs, const std::string& definition, const std::string& runDate,
                         const std::string& runTime) {
    if (file >= files_.size() || !files_[file])
        return "no such file";
    const bool gis = format == "geojson" || format == "gpkg";
    web::CrsDefinition system;
    if (gis && !crs.empty()) {
        if (const std::string problem = exporting::CheckCrsForm(crs); !problem.empty())
            return "--crs: " + problem;
        exporting::ParseEpsg(crs, system.code);
        const json given = json::parse(definition, nullptr, false);
        if (!given.is_object() || given.value("code", 0) != system.code)
            return "--crs: \"" + crs + "\" is not a coordinate system that the page knows";
        system.name = given.value("name", crs);
        system.wkt = given.value("wkt", std::string());
    }
    if (format == "geojson" && crs.empty())
        return "--format geojson: GeoJSON holds longitude and latitude; say with --crs EPSG:NNNN which "
               "coordinate system the recording's X and Y are in";
    const CRecordTarget& target = files_[file]->run.Target();
    const std::deque<Record>& records = files_[file]->records;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return "cannot make " + path;
    if (format == "csv") {
        CCsvWriter writer(out);
        for (const Record& record : records)
            writer.Write(record, target.Files()[record.file].name);
        writer.Flush();
    } else if (format == "json") {
        CJsonWriter writer(out, info_);
        for (const Record& record : records)
            writer.Write(record, target.Files()[record.file].name);
        writer.Finish(target);
    } else if (gis || format == "points" || format == "dxf" || format == "landxml" || format == "svg") {
        // The survey as the program builds it while the records come.
        exporting::CSurveyBuilder builder;
        for (const Record& record : records)
            builder.Add(record);
        const exporting::Survey survey = builder.Finish(target.Files());
        exporting::ExportOptions options;
        options.date = runDate;
        options.time = runTime;
        if (format == "gpkg") {
            web::WriteGeoPackageSql(out, survey, crs.empty() ? nullptr : &system);
        } else if (format == "geojson") {
            const std::string error = web::WriteGeoJson(out, survey, system, ToLonLat);
            if (!error.empty())
                return error;
        } else if (format != "svg") {
            // The point list, DXF and LandXML as the program writes them.
            std::string error;
            if (!exporting::WriteExport(*exporting::ExportFormatOf(format), survey, options, out,
                                        std::string(), nullptr, error))
                return error;
        } else {
            // `elta-import plot FILE -o plan.svg`, with the program's --paper default.
            plan::PlanOptions planOptions;
            plan::ParsePaper("auto", planOptions);
            planOptions.date = runDate;
            progress_.Start();
            const plan::Progress progress = [this](float percent) { progress_.Report(percent); };
            const plan::CPlan plan(survey, planOptions, progress);
            plan::WriteSvgPlan(out, plan, plan::PlanTitle(survey), progress);
        }
    } else {
        return "no such format: " + format;
    }
    out.close();
    return out ? std::string() : "cannot write " + path;
}

CPage& Page() {
    static CPage page;
    return page;
}

std::string Import(const std::string& folder, const std::string& name, const std::string& settings) {
    return Page().Import(folder, name, settings);
}
std::string SettingsPage(const std::string& settings) { return Page().SettingsPage(settings); }
std::string Rows(std::size_t file, std::size_t first, std::size_t count) {
    return Page().Rows(file, first, count);
}
emscripten::val Line(std::size_t file, std::uint32_t line) { return Page().Line(file, line); }
std::string Write(std::size_t file, const std::string& format, const std::string& path,
                  const std::string& crs, const std::string& definition, const std::string& runDate,
                  const std::string& runTime) {
    return Page().Write(file, format, path, crs, definition, runDate, runTime);
}
// The program's check of a --crs text's form: empty, or why not.
std::string CheckCrs(const std::string& crs) { return exporting::CheckCrsForm(crs); }
// The EPSG code of a --crs text, 0 for one not of the form.
int EpsgCode(const std::string& crs) {
    int code = 0;
    return exporting::ParseEpsg(crs, code) ? code : 0;
}
void Forget(std::size_t file) { Page().Forget(file); }
// The module's messages in Russian, as elta-import shows them under a Russian locale.
void SetRussian(bool russian) { ::setenv("LANG", russian ? "ru_RU.UTF-8" : "C.UTF-8", 1); }

} // namespace

EMSCRIPTEN_BINDINGS(elta_import) {
    emscripten::function("importFile", &Import);
    emscripten::function("settingsPage", &SettingsPage);
    emscripten::function("rows", &Rows);
    emscripten::function("line", &Line);
    emscripten::function("write", &Write);
    emscripten::function("forget", &Forget);
    emscripten::function("checkCrs", &CheckCrs);
    emscripten::function("epsgCode", &EpsgCode);
    emscripten::function("setRussian", &SetRussian);
}
