// Measures, in one run, the import of every format against the floor: time and peak memory of each,
// every measurement in a fresh child process, medians over several repetitions, then the ratios and
// whether each target is met. Exit status 0 when every target is met.
#include "Recording.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct SOptions {
    std::string dataDir = "bench-data";
    int repetitions = 5;
    // Both beyond the shared cache (32 MB here): 100,000 lines, whose import and floor fit in it, ran
    // faster or slower with what the machine's other guests kept there, and the per-line growth check
    // moved by up to 20% with it.
    std::size_t smallLines = 400000;
    std::size_t largeLines = 1000000;
    // Both lines larger than every cache (the shared one is 32 MB here; a line's bytes, its wide copy
    // and a format's copy of it take five times its length in bytes), so that their times per character
    // compare the same kind of memory: with a line that fits a cache and one that does not, the longer
    // looked 5 to 20% slower per character. Both are also copied whole above 4 MB, where the C library
    // copies with a vector loop: up to a few MB it uses `rep movsb`, which callgrind counts as one
    // instruction a byte, so a line of 1,000,000 characters counted 16% more per character than one of
    // 2,000,000.
    std::size_t shortLine = 16000000;
    std::size_t longLine = 64000000;
    std::vector<bench::EFormat> formats{std::begin(bench::kAllFormats), std::end(bench::kAllFormats)};
    std::string cli; // elta-import; empty: next to this build's cli/ folder, if built
    bool noCli = false;
    // Instructions are counted under callgrind, which does not depend on the machine's other work.
    bool instructions = true;
    bool pinCpu = true;      // every timed child on one processor
    int instructionJobs = 4; // callgrind children at once
};

// One child run: its own report (cpu_ns=...), its wall time and its peak resident set.
struct SRun {
    bool ok = false;
    double reportedMs = 0;
    double wallMs = 0;
    double cpuMs = 0; // user and system time of the whole child
    double peakMb = 0;
    std::string output;
};

std::string Directory(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string SelfDirectory() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    buffer[n] = 0;
    return Directory(buffer);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// The processor every timed child runs on, or -1 for any. One processor for all: on a machine of
// several core complexes a process that lands on another complex, with its own cache, runs up to a
// third slower or faster, which would read as a difference between floor and import.
int gTimedCpu = -1;

// Runs argv in a child, in workDir when one is given; its standard output is captured, or sent with its
// standard error to discardTo. pinned: on the timed processor (when there is one), else free to use
// several, as a program of threads needs.
SRun RunChild(const std::vector<std::string>& argv, const char* discardTo = nullptr,
              const char* workDir = nullptr, bool pinned = true) {
    SRun run;
    int pipeEnds[2] = {-1, -1};
    if (::pipe(pipeEnds) != 0)
        return run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        if (pinned && gTimedCpu >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(gTimedCpu, &one);
            ::sched_setaffinity(0, sizeof one, &one); // a refusal leaves the child free to move
        }
        if (workDir != nullptr && ::chdir(workDir) != 0)
            ::_exit(126);
        int out = pipeEnds[1];
        if (discardTo != nullptr) {
            out = ::open(discardTo, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDERR_FILENO);
        }
        ::dup2(out, STDOUT_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        std::perror(args[0]);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The child's own processor time for its work: less disturbed by other load than wall time.
    const auto ns = run.output.find("cpu_ns=");
    if (ns != std::string::npos)
        run.reportedMs = std::strtod(run.output.c_str() + ns + 7, nullptr) / 1e6;
    else
        run.reportedMs = run.wallMs;
    return run;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Where valgrind is, or empty.
std::string FindValgrind() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t begin = 0; begin <= dirs.size();) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(begin, end - begin) + "/valgrind";
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        begin = end + 1;
    }
    return {};
}

// Runs every command under callgrind, up to jobs at once, and returns the instructions each executed
// (its whole run, loading included); 0 for a run that failed. The count is the same on a busy machine
// as on an idle one, so a change can be judged by it when times are too noisy to tell.
std::vector<double> CountInstructions(const std::string& valgrind,
                                      const std::vector<std::vector<std::string>>& commands, int jobs,
                                      const std::string& scratchDir, int acceptedStatus = 0,
                                      const char* workDir = nullptr) {
    std::vector<double> counts(commands.size(), 0);
    std::vector<std::pair<pid_t, std::size_t>> running;
    const auto logOf = [&scratchDir](std::size_t k) {
        return scratchDir + "/callgrind-" + std::to_string(k) + ".log";
    };
    const auto reap = [&]() {
        int status = 0;
        const pid_t pid = ::wait(&status);
        for (auto it = running.begin(); it != running.end(); ++it) {
            if (it->first != pid)
                continue;
            const std::size_t k = it->second;
            running.erase(it);
            std::ifstream log(logOf(k));
            std::string line;
            while (std::getline(log, line)) {
                const auto at = line.find("Collected : ");
                if (at != std::string::npos)
                    counts[k] = std::strtod(line.c_str() + at + 12, nullptr);
            }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != acceptedStatus)
                counts[k] = 0;
            ::unlink(logOf(k).c_str());
            return;
        }
    };
    for (std::size_t k = 0; k < commands.size(); ++k) {
        while (static_cast<int>(running.size()) >= jobs)
            reap();
        std::vector<std::string> argv{valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null"};
        argv.insert(argv.end(), commands[k].begin(), commands[k].end());
        const std::string log = logOf(k);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (workDir != nullptr && ::chdir(workDir) != 0)
                ::_exit(126);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (pid > 0)
            running.emplace_back(pid, k);
    }
    while (!running.empty())
        reap();
    return counts;
}

// Instructions of one input: floor and import.
struct SInstructions {
    double floor = 0, import = 0;
};

struct SMeasure {
    double floorMs = 0, importMs = 0, floorMb = 0, importMb = 0;
    // The median of the ratios of runs side by side, what the targets are judged on: on this kind of
    // machine the speed of both runs of a pair moves together, in spells of faster and slower
    // running, and one run in a faster spell can set a fastest time that its counterpart never meets.
    double timeRatio = 0;
    double lowMs = 0, highMs = 0; // the import's fastest and slowest run
    double floorLowMs = 0;        // the floor's fastest run
    // The fastest import over the fastest floor, shown beside the median.
    double FastestRatio() const { return lowMs / floorLowMs; }
    std::string importReport;
    bool ok = true;
};

class CBench {
public:
    explicit CBench(SOptions options) : options_(std::move(options)), bin_(SelfDirectory()) {}

    int Run() {
        PrintSetting();
        if (!Prepare())
            return 2;
        // time: median of the ratios of runs side by side; fastest: fastest import over fastest floor.
        std::printf("\n%-7s %-16s %9s %9s %15s %7s %7s %9s %9s %7s %9s\n", "format", "input", "floor ms",
                    "import ms", "(import range)", "time", "fastest", "floor MB", "import MB", "memory",
                    "ns/unit");
        for (bench::EFormat format : options_.formats)
            MeasureFormat(format);
        MeasureCli();
        MeasureInstructions();
        MeasureCliInstructions();
        return Verdict();
    }

private:
    std::string File(bench::EFormat format, const char* kind, std::size_t n) const {
        return options_.dataDir + "/" + bench::FormatName(format) + "-" + kind + "-" + std::to_string(n) +
               ".dat";
    }

    void PrintSetting() const {
        std::ifstream cpu("/proc/cpuinfo");
        std::string line, model = "unknown";
        while (std::getline(cpu, line))
            if (line.rfind("model name", 0) == 0) {
                model = line.substr(line.find(':') + 2);
                break;
            }
        double load[3] = {0, 0, 0};
        ::getloadavg(load, 3);
        std::printf("elta-import benchmarks: %d repetitions (2x for many lines, 4x for one line), "
                    "medians and fastest runs; cpu %s, %ld cpus, "
                    "load %.1f; timed runs on %s\n",
                    options_.repetitions, model.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN), load[0],
                    gTimedCpu >= 0 ? ("processor " + std::to_string(gTimedCpu)).c_str() : "any processor");
        std::printf("module %s\n", ELTA_MODULE_PATH);
    }

    bool Prepare() {
        ::mkdir(options_.dataDir.c_str(), 0755);
        // Made absolute: elta-import runs in the data folder, and the paths it is given must still
        // name the same files there.
        if (char* const resolved = ::realpath(options_.dataDir.c_str(), nullptr)) {
            options_.dataDir = resolved;
            std::free(resolved);
        }
        for (bench::EFormat format : options_.formats) {
            const struct {
                const char* kind;
                std::size_t n;
                bool line;
            } inputs[] = {{"lines", options_.smallLines, false},
                          {"lines", options_.largeLines, false},
                          {"line", options_.shortLine, true},
                          {"line", options_.longLine, true}};
            for (const auto& input : inputs) {
                const std::string path = File(format, input.kind, input.n);
                if (Exists(path))
                    continue;
                std::printf("writing %s\n", path.c_str());
                std::fflush(stdout);
                // In a child of its own: a child's peak memory counts what it had from the runner at
                // the fork, and writing a long line would leave the runner holding tens of MB.
                const pid_t pid = ::fork();
                if (pid == 0) {
                    const bool written = input.line ? bench::WriteLongLine(format, input.n, path)
                                                    : bench::WriteRecording(format, input.n, path);
                    ::_exit(written ? 0 : 1);
                }
                int status = 1;
                const bool written = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                                     WEXITSTATUS(status) == 0;
                if (!written) {
                    std::fprintf(stderr, "cannot write %s\n", path.c_str());
                    return false;
                }
            }
        }
        return true;
    }

    // The runs of one input: floor and import side by side.
    struct SSeries {
        std::vector<std::string> floor, import;
        std::vector<double> ft, it, fm, im, ratios;
        SMeasure m;

        void Run(const std::string& path) {
            const SRun f = RunChild(floor);
            const SRun i = RunChild(import);
            m.ok = m.ok && f.ok && i.ok;
            if (!i.ok)
                std::fprintf(stderr, "import of %s failed: %s\n", path.c_str(), i.output.c_str());
            ft.push_back(f.reportedMs);
            it.push_back(i.reportedMs);
            ratios.push_back(i.reportedMs / f.reportedMs);
            fm.push_back(f.peakMb);
            im.push_back(i.peakMb);
            m.importReport = i.output;
        }

        SMeasure Result() {
            m.floorMs = Median(ft);
            m.importMs = Median(it);
            m.floorMb = Median(fm);
            m.importMb = Median(im);
            m.timeRatio = Median(ratios);
            m.lowMs = *std::min_element(it.begin(), it.end());
            m.floorLowMs = *std::min_element(ft.begin(), ft.end());
            m.highMs = *std::max_element(it.begin(), it.end());
            return m;
        }
    };

    // Floor and import of two inputs of one format, the four taking turns, so that a change in the
    // machine's load falls on both runs of a pair and on both sizes the growth checks compare. The
    // smaller input, a fraction of the larger's time, is run firstRuns times a turn: its shorter runs
    // move more with the machine, and more pairs steady their median.
    std::pair<SMeasure, SMeasure> Measure(bench::EFormat format, const std::string& first,
                                          const std::string& second, int repetitions, int firstRuns) {
        SSeries series[2];
        const std::string* paths[2] = {&first, &second};
        for (int k = 0; k < 2; ++k) {
            series[k].floor = {bin_ + "/elta_bench_floor", *paths[k]};
            series[k].import = {bin_ + "/elta_bench_import", ELTA_MODULE_PATH,
                                std::to_string(bench::DeviceType(format)), *paths[k]};
            RunChild(series[k].floor); // warms the page cache
        }
        for (int r = 0; r < repetitions; ++r) {
            for (int n = 0; n < firstRuns; ++n)
                series[0].Run(*paths[0]);
            series[1].Run(*paths[1]);
        }
        return {series[0].Result(), series[1].Result()};
    }

    void Print(bench::EFormat format, const std::string& input, const SMeasure& m, std::size_t units) const {
        char range[32];
        std::snprintf(range, sizeof range, "(%.1f-%.1f)", m.lowMs, m.highMs);
        std::printf("%-7s %-16s %9.1f %9.1f %15s %6.2fx %6.2fx %9.1f %9.1f %6.2fx %9.1f\n",
                    bench::FormatName(format), input.c_str(), m.floorMs, m.importMs, range, m.timeRatio,
                    m.FastestRatio(), m.floorMb, m.importMb, m.importMb / m.floorMb,
                    m.importMs * 1e6 / static_cast<double>(units));
    }

    void MeasureFormat(bench::EFormat format) {
        SResult& result = results_[format];
        const int lineRuns = 2 * options_.repetitions, charRuns = 4 * options_.repetitions;
        std::tie(result.small, result.large) =
            Measure(format, File(format, "lines", options_.smallLines),
                    File(format, "lines", options_.largeLines), lineRuns, 2);
        Print(format, std::to_string(options_.smallLines) + " lines", result.small, options_.smallLines);
        Print(format, std::to_string(options_.largeLines) + " lines", result.large, options_.largeLines);
        std::tie(result.shortLine, result.longLine) =
            Measure(format, File(format, "line", options_.shortLine), File(format, "line", options_.longLine),
                    charRuns, 2);
        Print(format, "1 line " + std::to_string(options_.shortLine / 1000) + "k ch", result.shortLine,
              options_.shortLine);
        Print(format, "1 line " + std::to_string(options_.longLine / 1000) + "k ch", result.longLine,
              options_.longLine);
        std::printf("        host saw: %s", result.large.importReport.c_str());
    }

    // After the timed runs, so that the callgrind children, run several at once, disturb none of them.
    void MeasureInstructions() {
        if (!options_.instructions)
            return;
        const std::string valgrind = FindValgrind();
        if (valgrind.empty()) {
            instructionNote_ = "skipped: valgrind not found";
            return;
        }
        // An empty file gives what loading and starting cost, which is taken off every count: what
        // is left is the work that grows with the input.
        const std::string empty = options_.dataDir + "/empty.dat";
        std::ofstream(empty).flush();
        std::vector<std::vector<std::string>> commands;
        for (bench::EFormat format : options_.formats)
            for (const std::string& path : Inputs(format)) {
                commands.push_back({bin_ + "/elta_bench_floor", path});
                commands.push_back({bin_ + "/elta_bench_import", ELTA_MODULE_PATH,
                                    std::to_string(bench::DeviceType(format)), path});
            }
        std::printf("\ncounting instructions (valgrind --tool=callgrind, %zu runs, %d at once)\n",
                    commands.size(), options_.instructionJobs);
        std::fflush(stdout);
        const std::vector<double> counts =
            CountInstructions(valgrind, commands, options_.instructionJobs, options_.dataDir);
        std::printf("%-7s %-16s %14s %14s %7s %22s\n", "format", "input", "floor Minstr", "import Minstr",
                    "ratio", "import Minstr per 100k");
        std::size_t k = 0;
        for (bench::EFormat format : options_.formats) {
            SResult& result = results_[format];
            SInstructions* slots[] = {&result.smallInstr, &result.largeInstr, &result.shortInstr,
                                      &result.longInstr};
            const std::size_t units[] = {options_.smallLines, options_.largeLines, options_.shortLine,
                                         options_.longLine};
            const char* what[] = {"lines", "lines", "chars", "chars"};
            const double floorBase = counts[k + 8];
            const double importBase = counts[k + 9];
            if (format == bench::EFormat::R5)
                importStartInstr_ = importBase;
            const bool based = floorBase > 0 && importBase > 0;
            for (int input = 0; input < 4; ++input, k += 2) {
                // A failed run (0) stays 0, so that its target is not met.
                const double floorCount = based && counts[k] > 0 ? counts[k] - floorBase : 0;
                const double importCount = based && counts[k + 1] > 0 ? counts[k + 1] - importBase : 0;
                slots[input]->floor = floorCount;
                slots[input]->import = importCount;
                std::printf("%-7s %-16s %14.1f %14.1f %6.2fx %15.1f %s\n", bench::FormatName(format),
                            InputName(input).c_str(), floorCount / 1e6, importCount / 1e6,
                            floorCount > 0 ? importCount / floorCount : 0.0,
                            importCount / 1e6 * 1e5 / static_cast<double>(units[input]), what[input]);
            }
            std::printf("%-7s %-16s %14.1f %14.1f  (taken off the counts above)\n", bench::FormatName(format),
                        "empty file", floorBase / 1e6, importBase / 1e6);
            k += 2;
        }
        instructionsCounted_ = true;
    }

    // The inputs of a format, the empty file last.
    std::vector<std::string> Inputs(bench::EFormat format) const {
        return {File(format, "lines", options_.smallLines), File(format, "lines", options_.largeLines),
                File(format, "line", options_.shortLine), File(format, "line", options_.longLine),
                options_.dataDir + "/empty.dat"};
    }

    std::string InputName(int input) const {
        switch (input) {
        case 0:
            return std::to_string(options_.smallLines) + " lines";
        case 1:
            return std::to_string(options_.largeLines) + " lines";
        case 2:
            return "1 line " + std::to_string(options_.shortLine / 1000) + "k ch";
        default:
            return "1 line " + std::to_string(options_.longLine / 1000) + "k ch";
        }
    }

    // elta-import as a whole program, each output format to a file, taking turns with the module's
    // import of the same file as a whole program, so that a slow spell of the machine falls on both
    // sides of the comparison rather than on one.
    void MeasureCli() {
        if (options_.noCli)
            return;
        std::string cli = options_.cli.empty() ? Directory(bin_) + "/cli/elta-import" : options_.cli;
        if (!Exists(cli)) {
            cliNote_ = "skipped: no elta-import program at " + cli + " (cli/ not built)";
            return;
        }
        const auto found = results_.find(bench::EFormat::R5);
        if (found == results_.end()) {
            cliNote_ = "skipped: R5 not measured";
            return;
        }
        const std::string path = File(bench::EFormat::R5, "lines", options_.largeLines);
        const auto args = [&](const SCliFormat& format) {
            return format.plot == nullptr ? CliArgs(cli, format.name, path)
                                          : PlotArgs(cli, format.plot, path);
        };
        const std::vector<std::string> import = {bin_ + "/elta_bench_import", ELTA_MODULE_PATH,
                                                 std::to_string(bench::DeviceType(bench::EFormat::R5)), path};
        cliPath_ = cli;
        const char* const dataDir = options_.dataDir.c_str();
        for (SCliFormat& format : cli_)
            RunChild(args(format), "/dev/null", dataDir);
        std::vector<double> importTimes;
        for (int r = 0; r < 2 * options_.repetitions; ++r) {
            const SRun base = RunChild(import);
            importTimes.push_back(base.cpuMs);
            for (SCliFormat& format : cli_) {
                const SRun run = RunChild(args(format), "/dev/null", dataDir);
                format.ok = format.ok && run.ok && base.ok;
                format.times.push_back(run.cpuMs);
                format.walls.push_back(run.wallMs);
                format.overImport.push_back(run.cpuMs / base.cpuMs);
                format.peaks.push_back(run.peakMb);
            }
            MeasureExports(cli, path);
        }
        importMs_ = Median(importTimes);
        importLowMs_ = *std::min_element(importTimes.begin(), importTimes.end());
        importPeakMb_ = found->second.large.importMb;
        std::printf("\nelta-import, r5 %zu lines, output to a file, taking turns with the module's import "
                    "(processor time of whole programs; the import %.1f ms, fastest %.1f):\n",
                    options_.largeLines, importMs_, importLowMs_);
        const SCliFormat& csv = cli_[0];
        for (SCliFormat& format : cli_) {
            format.ms = Median(format.times);
            format.lowMs = *std::min_element(format.times.begin(), format.times.end());
            format.pairedRatio = Median(format.overImport);
            // Over the CSV of the same turn.
            std::vector<double> overCsv;
            for (std::size_t k = 0; k < format.times.size() && k < csv.times.size(); ++k)
                overCsv.push_back(format.times[k] / csv.times[k]);
            format.pairedOverCsv = Median(overCsv);
            std::vector<double> wallOverCsv;
            for (std::size_t k = 0; k < format.walls.size() && k < csv.walls.size(); ++k)
                wallOverCsv.push_back(format.walls[k] / csv.walls[k]);
            format.pairedWallOverCsv = Median(wallOverCsv);
            format.peakMb = *std::max_element(format.peaks.begin(), format.peaks.end());
            std::printf(
                "  %-6s %8.1f ms (fastest %7.1f), %.2fx the module's import (fastest %.2fx), %.2fx CSV "
                "(fastest %.2fx), peak %.1f MB%s\n",
                format.name, format.ms, format.lowMs, format.pairedRatio, format.lowMs / importLowMs_,
                format.pairedOverCsv, format.lowMs / csv.lowMs, format.peakMb,
                format.ok ? "" : " (FAILED RUN)");
        }
        ReportExports([](bool, const std::string& text) { std::printf("  %s\n", text.c_str()); });
    }

    // The exports, in the turns of CSV: each one's wall time over that of a CSV run just before them
    // and its peak memory beside CSV's. Wall time, and none of them pinned to one processor, unlike
    // the import: DXF, LandXML, GeoJSON and the survey they share make their text on a few threads,
    // and what the user waits for is the end.
    struct SExport {
        const char* format;
        std::vector<const char*> options; // what the format needs besides
        double timeLimit;                 // at most this times CSV's time
        double memoryAllowance;           // peak at most CSV's + this many MB
        std::vector<double> overCsv, peaks;
        bool ok = true;
    };
    // GDAL and PROJ alone take about 50 MB; a GeoPackage also holds its points for packing its index.
    std::vector<SExport> exports_ = {
        {"points", {}, 2.5, 64, {}, {}},
        {"dxf", {}, 2.5, 64, {}, {}},
        {"landxml", {}, 2.5, 128, {}, {}},
        {"gpkg", {}, 5.0, 128, {}, {}},
        {"geojson", {"--crs", "EPSG:32637"}, 2.5, 128, {}, {}},
    };
    void MeasureExports(const std::string& cli, const std::string& path) {
        const char* const dataDir = options_.dataDir.c_str();
        const SRun csv = RunChild(CliArgs(cli, "csv", path), "/dev/null", dataDir, false);
        const double csvWallMs = csv.wallMs;
        for (SExport& format : exports_) {
            std::vector<std::string> argv = CliArgs(cli, format.format, path);
            argv.insert(argv.end() - 1, format.options.begin(), format.options.end());
            const SRun run = RunChild(argv, "/dev/null", dataDir, false);
            format.ok = format.ok && run.ok && csv.ok;
            format.overCsv.push_back(run.wallMs / csvWallMs);
            format.peaks.push_back(run.peakMb);
        }
    }
    void ReportExports(const std::function<void(bool, const std::string&)>& line) const {
        const double csvPeak = cli_[0].peakMb;
        for (const SExport& format : exports_) {
            if (format.overCsv.empty())
                continue;
            const double ratio = Median(format.overCsv);
            const double peak = *std::max_element(format.peaks.begin(), format.peaks.end());
            char text[200];
            std::snprintf(text, sizeof text,
                          "%s %.2fx CSV's wall time, median of turns (fastest %.2fx; at most %.1fx)",
                          format.format, ratio,
                          *std::min_element(format.overCsv.begin(), format.overCsv.end()), format.timeLimit);
            line(format.ok && ratio <= format.timeLimit, text);
            std::snprintf(text, sizeof text, "%s peak %.1f MB, CSV's %.1f + %.1f (at most + %.0f)",
                          format.format, peak, csvPeak, peak - csvPeak, format.memoryAllowance);
            line(peak <= csvPeak + format.memoryAllowance, text);
        }
    }

    // elta-import writing the records of path, a file of the data folder, in format to a file there.
    // It runs in the data folder and is given the file's name only: the output names the input as
    // given in every row, so that a longer path to the build tree would make a larger file.
    std::vector<std::string> CliArgs(const std::string& cli, const char* format,
                                     const std::string& path) const {
        return ProgramArgs(cli, {"--format", format}, format, path);
    }

    // elta-import drawing the plan of path in the format of the extension, to a file there.
    std::vector<std::string> PlotArgs(const std::string& cli, const char* extension,
                                      const std::string& path) const {
        return ProgramArgs(cli, {"plot"}, extension, path);
    }

    // elta-import with the command's first words, writing cli-out.EXTENSION in the data folder.
    std::vector<std::string> ProgramArgs(const std::string& cli, const std::vector<std::string>& command,
                                         const char* extension, const std::string& path) const {
        std::vector<std::string> args{cli};
        args.insert(args.end(), command.begin(), command.end());
        // Its own settings file, so that a user's stored settings neither change nor count.
        const std::vector<std::string> rest{"--device",
                                            "r5",
                                            "--no-progress",
                                            "--module",
                                            ELTA_MODULE_PATH,
                                            "--settings",
                                            options_.dataDir + "/cli-settings.ini",
                                            "--output",
                                            options_.dataDir + "/cli-out." + extension,
                                            path.substr(path.rfind('/') + 1)};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }

    // The instructions of elta-import --format csv on the file its time is taken on, beside the
    // import's: what its start-up costs (an empty file, which it reads with status 3: no records), and
    // what its records, value parsers and CSV add per 100,000 lines. The count does not move with the
    // machine's load, so a change of the program can be judged by it.
    void MeasureCliInstructions() {
        const auto found = results_.find(bench::EFormat::R5);
        if (cliPath_.empty() || !instructionsCounted_ || found == results_.end() ||
            found->second.largeInstr.import <= 0)
            return;
        const std::string valgrind = FindValgrind();
        const std::string empty = options_.dataDir + "/empty.dat";
        std::printf("\ncounting the instructions of elta-import --format csv\n");
        std::fflush(stdout);
        const std::vector<double> run = CountInstructions(
            valgrind, {CliArgs(cliPath_, "csv", File(bench::EFormat::R5, "lines", options_.largeLines))},
            options_.instructionJobs, options_.dataDir, 0, options_.dataDir.c_str());
        const std::vector<double> start =
            CountInstructions(valgrind, {CliArgs(cliPath_, "csv", empty)}, options_.instructionJobs,
                              options_.dataDir, 3, options_.dataDir.c_str());
        if (run[0] <= 0 || start[0] <= 0) {
            std::printf("  elta-import csv: a run under callgrind failed\n");
            return;
        }
        const double import = found->second.largeInstr.import;
        const double importStart = importStartInstr_;
        const double beyond = run[0] - start[0] - import;
        std::printf("  r5 %zu lines: %.1f Minstr, the import %.1f (%.2fx); start-up %.1f (empty file; the "
                    "import's %.1f), beyond the import %.1f per 100,000 lines (%.0f%% of the import)\n",
                    options_.largeLines, run[0] / 1e6, import / 1e6, run[0] / (import + importStart),
                    start[0] / 1e6, importStart / 1e6,
                    beyond * 1e5 / static_cast<double>(options_.largeLines) / 1e6, 100 * beyond / import);
    }

    int Verdict() const {
        bool all = true;
        std::printf("\ntargets:\n");
        const auto line = [&all](bool met, const char* format, const std::string& text) {
            all = all && met;
            std::printf("  %-7s %-58s %s\n", format, text.c_str(), met ? "met" : "NOT MET");
        };
        char text[200];
        for (const auto& [format, r] : results_) {
            const char* name = bench::FormatName(format);
            // Judged on the median of the paired runs; the fastest import over the fastest floor beside it.
            const double time = r.large.timeRatio;
            std::snprintf(
                text, sizeof text,
                "time %.2fx floor at %zu lines, median of pairs (fastest %.2fx; at most 1.5x, aim 1.2x%s)",
                time, options_.largeLines, r.large.FastestRatio(),
                time <= 1.2 ? ": reached" : ": not reached");
            line(r.large.ok && time <= 1.5, name, text);
            const double memory = r.large.importMb / r.large.floorMb;
            std::snprintf(text, sizeof text, "peak memory %.2fx floor (at most 0.5x)", memory);
            line(memory <= 0.5, name, text);
            if (instructionsCounted_) {
                // Per 100,000 lines of the larger file; the counts do not move with the machine's load.
                const double per100k = r.largeInstr.import * 1e5 / static_cast<double>(options_.largeLines);
                std::snprintf(text, sizeof text,
                              "%.0f million instructions per 100,000 lines (at most 300, aim 250%s)",
                              per100k / 1e6, per100k <= 250e6 ? ": reached" : ": not reached");
                line(r.largeInstr.import > 0 && per100k <= 300e6, name, text);
                const double perSmall = r.smallInstr.import / static_cast<double>(options_.smallLines);
                const double perLarge = r.largeInstr.import / static_cast<double>(options_.largeLines);
                std::snprintf(text, sizeof text,
                              "instructions per line %+.1f%% at %zu vs %zu lines (within 10%%)",
                              100 * (perLarge / perSmall - 1), options_.largeLines, options_.smallLines);
                line(perSmall > 0 && perLarge <= perSmall * 1.1 && perLarge >= perSmall * 0.9, name, text);
                const double perShort = r.shortInstr.import / static_cast<double>(options_.shortLine);
                const double perLong = r.longInstr.import / static_cast<double>(options_.longLine);
                std::snprintf(text, sizeof text,
                              "one line: instructions per char %+.1f%% at %zuk vs %zuk chars (within 10%%)",
                              100 * (perLong / perShort - 1), options_.longLine / 1000,
                              options_.shortLine / 1000);
                line(perShort > 0 && perLong <= perShort * 1.1 && perLong >= perShort * 0.9, name, text);
            }
            // Growth in time is judged on the import's time over the floor's (the floor's work grows
            // exactly linearly), the median of the pairs at each size, like the time target. The
            // fastest runs are shown beside it: in one run they said +48% where the medians said +0.4%,
            // from one run of the smaller file in a fast spell.
            const double medianGrowth = r.large.timeRatio / r.small.timeRatio;
            const double fastestGrowth = r.large.FastestRatio() / r.small.FastestRatio();
            std::snprintf(text, sizeof text,
                          "time per line over the floor's %+.1f%% at %zu vs %zu lines, medians of pairs "
                          "(within 10%%; fastest %+.1f%%)",
                          100 * (medianGrowth - 1), options_.largeLines, options_.smallLines,
                          100 * (fastestGrowth - 1));
            line(r.small.ok && r.large.ok && medianGrowth <= 1.1 && medianGrowth >= 1 / 1.1, name, text);
            // Linear means no more than 10% more per character on the four times longer line; quadratic
            // work would cost four times as much per character.
            const double medianCharGrowth = r.longLine.timeRatio / r.shortLine.timeRatio;
            const double fastestCharGrowth = r.longLine.FastestRatio() / r.shortLine.FastestRatio();
            std::snprintf(
                text, sizeof text,
                "one line: time per char over the floor's %+.1f%% at %zuk vs %zuk chars, medians of pairs "
                "(at most +10%%; fastest %+.1f%%)",
                100 * (medianCharGrowth - 1), options_.longLine / 1000, options_.shortLine / 1000,
                100 * (fastestCharGrowth - 1));
            line(r.shortLine.ok && r.longLine.ok && medianCharGrowth <= 1.1, name, text);
        }
        if (!instructionNote_.empty())
            std::printf("  %-7s instructions: %s\n", "all", instructionNote_.c_str());
        if (!cliNote_.empty()) {
            std::printf("  %-7s elta-import: %s\n", "cli", cliNote_.c_str());
        } else if (!options_.noCli) {
            // The median of the pairs, like the import's own targets; both as whole programs, so that
            // both pay for starting, loading the module and giving back their memory at the end (the
            // import's own clock around ImportFiles leaves those out).
            const SCliFormat& csv = cli_[0];
            std::snprintf(text, sizeof text,
                          "elta-import --format csv %.2fx the module's import, median of pairs (fastest "
                          "%.2fx; at most 1.3x)",
                          csv.pairedRatio, csv.lowMs / importLowMs_);
            line(csv.ok && csv.pairedRatio <= 1.3, "cli", text);
            for (const SCliFormat& format : cli_) {
                if (format.plot != nullptr) {
                    // The plan holds the survey and draws a page: its own targets, against CSV, in
                    // wall time as the exports (the survey is built on a few threads).
                    std::snprintf(text, sizeof text,
                                  "%s to a file %.2fx CSV's wall time, median of pairs (at most 8x)",
                                  format.name, format.pairedWallOverCsv);
                    line(format.ok && format.pairedWallOverCsv <= 8.0, "cli", text);
                    std::snprintf(text, sizeof text, "%s peak %.1f MB, CSV's %.1f MB + %.1f (at most + 256)",
                                  format.name, format.peakMb, csv.peakMb, format.peakMb - csv.peakMb);
                    line(format.peakMb <= csv.peakMb + 256.0, "cli", text);
                    continue;
                }
                if (&format != &csv) {
                    const double ratio = format.pairedOverCsv;
                    std::snprintf(text, sizeof text,
                                  "%s to a file %.2fx CSV, median of pairs (fastest %.2fx; at most 1.5x)",
                                  format.name, ratio, format.lowMs / csv.lowMs);
                    line(format.ok && ratio <= 1.5, "cli", text);
                }
                std::snprintf(text, sizeof text,
                              "%s peak %.1f MB, the import's %.1f MB + %.1f (at most + 64)", format.name,
                              format.peakMb, importPeakMb_, format.peakMb - importPeakMb_);
                line(format.peakMb <= importPeakMb_ + 64.0, "cli", text);
            }
            ReportExports([&line](bool met, const std::string& what) { line(met, "export", what); });
        }
        std::printf("%s\n", all ? "every target met" : "some targets not met");
        return all ? 0 : 1;
    }

    struct SResult {
        SMeasure small, large, shortLine, longLine;
        SInstructions smallInstr, largeInstr, shortInstr, longInstr;
    };

    SOptions options_;
    std::string bin_;
    std::map<bench::EFormat, SResult> results_;
    struct SCliFormat {
        const char* name;
        const char* plot; // the plan's extension; null for --format name
        std::vector<double> times, walls, peaks, overImport;
        double ms = 0, lowMs = 0, peakMb = 0, pairedRatio = 0, pairedOverCsv = 0, pairedWallOverCsv = 0;
        bool ok = true;
    };
    std::string cliNote_;
    SCliFormat cli_[6] = {{"csv", nullptr, {}, {}, {}, {}},    {"table", nullptr, {}, {}, {}, {}},
                          {"json", nullptr, {}, {}, {}, {}},   {"plan-svg", "svg", {}, {}, {}, {}},
                          {"plan-png", "png", {}, {}, {}, {}}, {"plan-pdf", "pdf", {}, {}, {}, {}}};
    double importPeakMb_ = 0, importMs_ = 0, importLowMs_ = 0;
    std::string cliPath_;         // elta-import, when its times were taken
    double importStartInstr_ = 0; // instructions of the import of an empty R5 file
    std::string instructionNote_;
    bool instructionsCounted_ = false;
};

bool ParseOptions(int argc, char** argv, SOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--data" && (v = next()))
            options.dataDir = v;
        else if (a == "--reps" && (v = next()))
            options.repetitions = std::max(1, std::atoi(v));
        else if (a == "--cli" && (v = next()))
            options.cli = v;
        else if (a == "--no-cli")
            options.noCli = true;
        else if (a == "--no-instructions")
            options.instructions = false;
        else if (a == "--any-cpu")
            options.pinCpu = false;
        else if (a == "--instruction-jobs" && (v = next()))
            options.instructionJobs = std::max(1, std::atoi(v));
        else if (a == "--quick") {
            options.smallLines = 10000;
            options.largeLines = 100000;
            options.shortLine = 400000;
            options.longLine = 1600000;
        } else if (a == "--formats" && (v = next())) {
            options.formats.clear();
            for (bench::EFormat f : bench::kAllFormats)
                if (std::strstr(v, bench::FormatName(f)) != nullptr)
                    options.formats.push_back(f);
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--data DIR] [--reps N] [--formats r4,r5,rec500,m5] [--quick] [--cli PATH | "
                "--no-cli] [--no-instructions | --instruction-jobs N] [--any-cpu]\n",
                argv[0]);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    SOptions options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    // The processor the runner starts on (one it may use), unless --any-cpu.
    if (options.pinCpu)
        gTimedCpu = ::sched_getcpu();
    return CBench(std::move(options)).Run();
}
