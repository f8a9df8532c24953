// From an event moment T until the profile is applied, through the real programs (the
// service starts the switcher, which applies the entry and starts \Windows\autoprof.exe,
// which commits the active profile and then writes its history line), over 200 firings,
// beside the floor of that work in the same run: one program started at T that starts a
// second and waits, each making one durable 4 KiB write (switch_floor). Between them, the
// service's own road: the service starting a stand-in switcher that only starts a stand-in
// utility. The roads take turns in blocks of 20 firings, so a load that comes and goes on a
// shared machine falls on all three alike. Each road ends at the host moment its last
// program's line is written, which a watch on the file notes to the microsecond. Then one whole
// switch under strace: its fsync/fdatasync calls by kind of process, and the event file's write and
// read calls.
//
// With BELLTIDE_BENCH_RESULTS set to a folder, every latency of the three roads is written to
// firing_latencies.json there (the distribution the plots draw), and the strace logs of the
// switch to switch_trace_<entries>.log.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/firing/firing_support.h"
#include "platform/kernel/clock.h"
#include "platform/notify/notify.h"
#include "testing/eventually.h"

extern char** environ;

namespace {

using namespace firing;

constexpr int kDefaultFirings = 200;
constexpr int kBlock = 20;  // firings of one road before the next road's turn
// A switch takes about 10 ms on a quiet machine and much longer under a heavy load, and each
// real switch arms the next moment: a switch that takes longer than the spacing makes the next
// moment pass before it is armed, and that firing is lost (counted, not measured).
constexpr int kSpacingMs = 300;
constexpr int kLeadMs = 1500;

int Firings() {
    const char* text = getenv("BELLTIDE_BENCH_FIRINGS");
    return text ? std::max(20, atoi(text)) : kDefaultFirings;
}

uint64_t Ahead(int milliseconds) {
    return handset::GetLocalFileTime().ticks +
           static_cast<uint64_t>(milliseconds) * handset::kTicksPerMillisecond;
}

// Latency of each line against the moment of the firing it names ("<prefix><i>" is firing i),
// in milliseconds: the line's host moment moved to the handset's clock by `localMinusHost`
// ticks. `names` are the lines' names in file order, as the watch saw them come.
std::vector<double> Latencies(const std::vector<uint64_t>& lineMoments,
                              const std::vector<std::string>& names, const std::string& prefix,
                              const std::vector<uint64_t>& moments, int64_t localMinusHost) {
    std::vector<double> latencies;
    for (size_t k = 0; k < lineMoments.size() && k < names.size(); ++k) {
        if (names[k].rfind(prefix, 0) != 0) continue;
        const size_t i = std::strtoul(names[k].c_str() + prefix.size(), nullptr, 10);
        if (i >= moments.size()) continue;
        const int64_t late = static_cast<int64_t>(lineMoments[k]) + localMinusHost -
                             static_cast<int64_t>(moments[i]);
        latencies.push_back(static_cast<double>(late) / handset::kTicksPerMillisecond);
    }
    return latencies;
}

std::vector<std::string> Names(const std::vector<std::pair<uint64_t, std::string>>& lines) {
    std::vector<std::string> names;
    for (const auto& line : lines) names.push_back(line.second);
    return names;
}

// Whole milliseconds: a notification's start time has no finer part.
std::vector<uint64_t> Moments(int firings) {
    std::vector<uint64_t> moments;
    uint64_t first = Ahead(kLeadMs);
    first -= first % handset::kTicksPerMillisecond;
    for (int i = 0; i < firings; ++i)
        moments.push_back(first + uint64_t(i) * kSpacingMs * handset::kTicksPerMillisecond);
    return moments;
}

// Waits (bounded) until the watch has seen `count` lines; what it saw.
std::vector<uint64_t> WaitForLines(LineWatch& watch, size_t count, int timeoutMs) {
    handset::testing::Eventually([&] { return watch.Moments().size() >= count; },
                                 std::chrono::milliseconds(timeoutMs),
                                 std::chrono::milliseconds(20));
    return watch.Moments();
}

// The real road: one once entry per moment, the first armed by a switcher run, each later one
// armed by the switcher of the firing before it. It ends when the profile utility writes its
// history line, which it does once the active profile is committed: the profile is applied.
std::vector<double> RealRoad(int firings) {
    Phone phone;
    if (!phone.ok()) return {};
    std::vector<uint64_t> moments = Moments(firings);
    std::vector<belltide::EngineItem> entries;
    for (int i = 0; i < firings; ++i)
        entries.push_back(OnceEntry(uint32_t(i + 1), moments[i], "P" + std::to_string(i)));
    WriteSchedule(entries);
    RunQuiet({phone.root() + "/Program Files/Belltide/BelltideUtil.exe", ""});
    LineWatch watch(phone.root() + "/.handset/profile-history");
    if (!watch.ok()) return {};
    const int64_t localMinusHost = LocalMinusHost();
    pid_t service = StartService(phone.root());
    std::vector<uint64_t> seen =
        WaitForLines(watch, size_t(firings), kLeadMs + firings * kSpacingMs + 10'000);
    StopService(service);
    return Latencies(seen, Names(History(phone.root())), "P", moments, localMinusHost);
}

// The bare road: the service starts the stand-in switcher at each moment, which starts the
// stand-in utility; it ends when the stand-in writes its line. Every notification is armed
// beforehand (no switcher is there to arm it).
std::vector<double> BareRoad(int firings) {
    Phone phone;
    if (!phone.ok()) return {};
    std::vector<uint64_t> moments = Moments(firings);
    for (int i = 0; i < firings; ++i) {
        handset::NotificationTrigger trigger;
        std::string arguments = "b" + std::to_string(i);
        trigger.type = handset::kTriggerTime;
        trigger.application = "\\Windows\\bareswitch.exe";
        trigger.arguments = arguments.c_str();
        handset::FileTimeToSystemTime(handset::FILETIME{moments[i]}, &trigger.start);
        handset::SetNotification(0, &trigger, nullptr);
    }
    LineWatch watch(phone.root() + "/stamps");
    if (!watch.ok()) return {};
    const int64_t localMinusHost = LocalMinusHost();
    pid_t service = StartService(phone.root());
    std::vector<uint64_t> seen =
        WaitForLines(watch, size_t(firings), kLeadMs + firings * kSpacingMs + 10'000);
    StopService(service);
    return Latencies(seen, Names(Stamps(phone.root())), "b", moments, localMinusHost);
}

// The floor: at each moment this process (woken by the host's clock, as the service is) starts
// the floor's first program, which makes its durable write and starts the second, which makes
// its own and writes its line. No handset is involved; the files lie on the same file system.
std::vector<double> FloorRoad(int firings) {
    handset::testing::TempFolder folder("bench-floor");
    LineWatch watch(folder.path() + "/history");
    if (!watch.ok()) return {};
    const std::string program = Bin("switch_floor");
    const uint64_t first = HostTicks() + uint64_t(kLeadMs) * handset::kTicksPerMillisecond;
    std::vector<uint64_t> moments;
    for (int i = 0; i < firings; ++i) {
        const uint64_t t = first + uint64_t(i) * kSpacingMs * handset::kTicksPerMillisecond;
        moments.push_back(t);
        const uint64_t unix100ns = t - kUnixEpochTicks;
        timespec at{static_cast<time_t>(unix100ns / 10'000'000),
                    static_cast<long>(unix100ns % 10'000'000) * 100};
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        char first_[] = "first";
        std::vector<char*> words = {const_cast<char*>(program.c_str()), first_,
                                    const_cast<char*>(folder.path().c_str()), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, words.data(), environ) != 0)
            return {};
        waitpid(pid, nullptr, 0);
    }
    std::vector<uint64_t> seen = WaitForLines(watch, size_t(firings), 10'000);
    std::vector<std::string> names;
    for (int i = 0; i < int(seen.size()); ++i) names.push_back("f" + std::to_string(i));
    return Latencies(seen, names, "f", moments, 0);
}

double Quantile(const std::vector<double>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const size_t low = static_cast<size_t>(at);
    const size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

void Describe(benchmark::State& state, const std::string& prefix, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    state.counters[prefix + "firings"] = static_cast<double>(values.size());
    if (values.empty()) return;
    double sum = 0;
    for (double value : values) sum += value;
    // The moments are whole milliseconds, so the median is too; the mean shows finer steps.
    state.counters[prefix + "mean_ms"] = sum / static_cast<double>(values.size());
    state.counters[prefix + "best_ms"] = values.front();
    state.counters[prefix + "p10_ms"] = Quantile(values, 0.10);
    state.counters[prefix + "median_ms"] = Quantile(values, 0.50);
    state.counters[prefix + "p90_ms"] = Quantile(values, 0.90);
    state.counters[prefix + "p99_ms"] = Quantile(values, 0.99);
    state.counters[prefix + "worst_ms"] = values.back();
}

void WriteList(std::ofstream& out, const char* name, const std::vector<double>& values) {
    out << "  \"" << name << "\": [";
    for (size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
    out << "]";
}

void SaveDistribution(const std::vector<double>& real, const std::vector<double>& floor,
                      const std::vector<double>& bare) {
    const char* folder = getenv("BELLTIDE_BENCH_RESULTS");
    if (!folder) return;
    std::ofstream out(std::string(folder) + "/firing_latencies.json");
    out << "{\n";
    WriteList(out, "event_to_profile_applied_ms", real);
    out << ",\n";
    WriteList(out, "switch_floor_ms", floor);
    out << ",\n";
    WriteList(out, "service_bare_starts_ms", bare);
    out << "\n}\n";
}

void Append(std::vector<double>* to, const std::vector<double>& values) {
    to->insert(to->end(), values.begin(), values.end());
}

// The three roads in the same run, taking turns a block at a time; which road goes first
// turns too.
void BM_EventToProfileApplied(benchmark::State& state) {
    const int firings = Firings();
    for (auto _ : state) {
        std::vector<double> floor, bare, real;
        for (int block = 0; block * kBlock < firings; ++block) {
            const int count = std::min(kBlock, firings - block * kBlock);
            for (int turn = 0; turn < 3; ++turn) {
                switch ((block + turn) % 3) {
                    case 0:
                        Append(&floor, FloorRoad(count));
                        break;
                    case 1:
                        Append(&bare, BareRoad(count));
                        break;
                    default:
                        Append(&real, RealRoad(count));
                        break;
                }
            }
        }
        // A few firings lost under load leave the rest a fair sample (their count is a
        // counter); most of them lost means the road itself did not work.
        if (2 * real.size() < size_t(firings) || 2 * floor.size() < size_t(firings) ||
            2 * bare.size() < size_t(firings)) {
            state.SkipWithError("fewer than half the firings reached their end");
        }
        state.counters["firings_set"] = firings;
        Describe(state, "", real);
        Describe(state, "floor_", floor);
        Describe(state, "bare_", bare);
        if (!real.empty() && !floor.empty()) {
            state.counters["median_over_floor"] =
                state.counters["median_ms"] / state.counters["floor_median_ms"];
            state.counters["mean_over_floor"] =
                state.counters["mean_ms"] / state.counters["floor_mean_ms"];
        }
        SaveDistribution(real, floor, bare);
    }
}
BENCHMARK(BM_EventToProfileApplied)->Iterations(1)->Unit(benchmark::kSecond);

bool HaveStrace() {
    return RunQuiet({"/usr/bin/strace", "-V"}) == 0;
}

// One timed notification for one once entry, the service and everything it starts under
// strace until the switch's programs have ended. `options` picks the account. With an
// `armLog`, the arming run before it (which writes the event file) is traced into it too.
// *moment receives T in host seconds since the epoch (the time base of strace -ttt).
bool TracedSwitch(int entries, const std::vector<std::string>& options,
                  const std::string& armLog = "", double* moment = nullptr) {
    Phone phone;
    if (!phone.ok()) return false;
    const uint64_t t = Ahead(kLeadMs);
    if (moment) {
        timespec host{};
        clock_gettime(CLOCK_REALTIME, &host);
        const double localNow = static_cast<double>(handset::GetLocalFileTime().ticks);
        *moment = static_cast<double>(host.tv_sec) + host.tv_nsec / 1e9 +
                  (static_cast<double>(t) - localNow) / (1000.0 * handset::kTicksPerMillisecond);
    }
    std::vector<belltide::EngineItem> schedule = {OnceEntry(1, t, "Meeting")};
    if (entries > 1) schedule.push_back(OnceEntry(2, Ahead(3'600'000), "Silent"));
    WriteSchedule(schedule);
    std::vector<std::string> arming = {phone.root() + "/Program Files/Belltide/BelltideUtil.exe",
                                       ""};
    if (!armLog.empty()) {
        arming.insert(arming.begin(),
                      {"/usr/bin/strace", "-f", "-y", "-o", armLog, "-e", "trace=read,write"});
    }
    RunQuiet(arming);
    std::vector<std::string> tracer = {"/usr/bin/strace", "-f"};
    tracer.insert(tracer.end(), options.begin(), options.end());
    pid_t service = StartService(phone.root(), tracer);
    handset::testing::Eventually([&] { return !History(phone.root()).empty(); },
                                 std::chrono::milliseconds(kLeadMs + 20'000),
                                 std::chrono::milliseconds(20));
    bool switched =
        History(phone.root()).size() == 1 && WaitUntilSwitchProgramsEnded(phone.root(), 20'000);
    StopService(service);
    return switched;
}

void BM_SwitchSystemCalls(benchmark::State& state) {
    if (!HaveStrace()) {
        state.SkipWithError("strace is not installed");
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-strace-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    const std::string log = folder + "/trace", summary = folder + "/summary";
    const std::string armLog = folder + "/arming";
    const int entries = static_cast<int>(state.range(0));
    double moment = 0;
    for (auto _ : state) {
        if (!TracedSwitch(
                entries,
                {"-y", "-ttt", "-o", log, "-e",
                 "trace=execve,execveat,clone,clone3,fork,vfork,fsync,fdatasync,read,write,openat,"
                 "unlink,unlinkat,rename,renameat2,ftruncate"},
                armLog, &moment) ||
            !TracedSwitch(entries, {"-c", "-o", summary, "-e", "trace=fsync,fdatasync"})) {
            state.SkipWithError("the traced switch did not happen");
            break;
        }
    }
    SwitchCalls calls = ParseTrace(log, moment - 0.1);  // the service wakes at T
    int total = 0, during = 0;
    for (const auto& [kind, count] : calls.syncs) {
        state.counters["syncs_" + kind] = count;
        total += count;
        if (kind.find('_') == std::string::npos) during += count;
    }
    state.counters["syncs_switch"] = during;  // from T until the last program exited
    for (const auto& [kind, count] : calls.processes) state.counters["started_" + kind] = count;
    for (const auto& [target, count] : calls.syncTargets) state.counters["sync:" + target] = count;
    state.counters["syncs_total"] = total;
    state.counters["syncs_total_strace_c"] = SyncsInSummary(summary);
    // The event file the switch reads is written by the arming run before it.
    SwitchCalls arming = ParseTrace(armLog);
    state.counters["event_file_writes"] = arming.eventFileWrites;
    state.counters["event_files_written"] = arming.eventFilesWritten;
    state.counters["event_file_reads"] = calls.eventFileReads;
    state.counters["switch_event_file_writes"] = calls.eventFileWrites;
    state.counters["event_files_read"] = calls.eventFilesRead;
    std::error_code ignored;
    // The whole log beside the results, to see what each sync follows.
    if (const char* results = getenv("BELLTIDE_BENCH_RESULTS")) {
        std::filesystem::copy_file(
            log, std::string(results) + "/switch_trace_" + std::to_string(entries) + ".log",
            std::filesystem::copy_options::overwrite_existing, ignored);
    }
    std::filesystem::remove_all(folder, ignored);
}
// 1: the schedule's only entry fires (nothing left to arm); 2: a later entry remains, which
// the switch arms (a new event file and timed notification).
BENCHMARK(BM_SwitchSystemCalls)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("entries")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
