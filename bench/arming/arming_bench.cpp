// The engine's costs: a whole arming run (clearing, both notifications, the search, the
// collection and the event file) for schedules of 10, 1,000 and 10,000 entries, against the
// nearest-event search alone on the same file as the peer; clearing among 250 notifications
// by the state file against examining every one; and the latency from T to the profile
// utility's start over 20 firings through the service, the switcher and the library.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TickworkLib/arming_run.h"
#include "TickworkLib/clearing.h"
#include "common/engine_list.h"
#include "common/nearest_event.h"
#include "common/trace.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/notify/notify.h"

namespace {

namespace fs = std::filesystem;
using belltide::EngineItem;
using handset::FILETIME;

constexpr const char* kLibrary = "\\Program Files\\Belltide\\Belltide.dll";
constexpr const char* kFolder = "\\Program Files\\Belltide\\";

// A handset folder of its own for each benchmark; removed afterwards.
class BenchHandset {
  public:
    BenchHandset() {
        char pattern[] = "/tmp/bench-arming-XXXXXX";
        root_ = mkdtemp(pattern);
        fs::create_directories(root_ + "/.handset");
        fs::create_directories(root_ + "/Program Files/Belltide");
        setenv("HANDSET_ROOT", root_.c_str(), 1);
    }
    ~BenchHandset() {
        unsetenv("HANDSET_ROOT");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

std::vector<uint8_t> Payload(const std::string& name) {
    std::vector<uint8_t> bytes;
    for (char c : name) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

EngineItem Entry(uint32_t id, uint32_t kind, FILETIME when, const std::string& profile,
                 uint32_t days) {
    EngineItem item;
    item.id = id;
    item.kind = kind;
    item.dateTime = when;
    item.daysOfWeek = days;
    item.payload = Payload(profile);
    return item;
}

void WriteSchedule(const std::vector<EngineItem>& entries) {
    belltide::StringSink sink;
    belltide::WriteU16(sink, 0xCE04);
    belltide::WriteU16(sink, 0x0103);
    belltide::WriteU32(sink, 2);
    for (const EngineItem& entry : entries) entry.Write(sink);
    handset::WriteWholeFile(std::string(kFolder) + "storage.dat", sink.bytes());
}

// Weekly entries at every minute of the day on random days, with a once entry in ten and a
// monthly entry in fifty: the mix a long-used schedule might hold.
std::vector<EngineItem> MixedSchedule(int n) {
    std::mt19937 random(42);
    FILETIME base = handset::GetLocalFileTime();
    base.ticks -= base.ticks % handset::kTicksPerDay;
    std::vector<EngineItem> entries;
    for (int i = 0; i < n; ++i) {
        uint32_t kind = i % 50 == 7   ? belltide::OCCURS_MONTHLY
                        : i % 10 == 3 ? belltide::OCCURS_ONCE
                                      : belltide::OCCURS_WEEKLY;
        FILETIME when{base.ticks +
                      static_cast<uint64_t>(random() % (14 * 1440)) * handset::kTicksPerMinute};
        entries.push_back(Entry(static_cast<uint32_t>(i + 1), kind, when,
                                "Profile " + std::to_string(i), 1 + random() % 0x7F));
    }
    return entries;
}

tickwork::EnginePaths Paths() {
    tickwork::EnginePaths paths;
    tickwork::DeriveEnginePaths(kLibrary, &paths);
    return paths;
}

// The handset's clock in a fixed zone (0) or in Europe/Berlin with its rules (1).
void WriteClockZone(const BenchHandset& phone, int64_t named) {
    std::ofstream(phone.root() + "/.handset/clock")
        << (named ? "offset 0\nzone 0\nname Europe/Berlin\n" : "offset 0\nzone 60\n");
}

void BM_ArmingRun(benchmark::State& state) {
    BenchHandset phone;
    WriteClockZone(phone, state.range(1));
    WriteSchedule(MixedSchedule(static_cast<int>(state.range(0))));
    tickwork::EnginePaths paths = Paths();
    belltide::TraceLog trace(paths.traceFile, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tickwork::RunArming(paths, trace));
    }
    handset::FileAttributes stateFile;
    if (!handset::GetFileAttributes(paths.stateFile, &stateFile) || stateFile.size != 8) {
        state.SkipWithError("the run did not arm both notifications");
    }
}
// Second argument: 0 a fixed zone, 1 a named zone (the figures must stay within 10 %).
BENCHMARK(BM_ArmingRun)
    ->ArgsProduct({{10, 1000, 10000}, {0, 1}})
    ->ArgNames({"entries", "named_zone"})
    ->Unit(benchmark::kMillisecond);

void BM_NearestEventPeer(benchmark::State& state) {
    BenchHandset phone;
    WriteSchedule(MixedSchedule(static_cast<int>(state.range(0))));
    tickwork::EnginePaths paths = Paths();
    for (auto _ : state) {
        EngineItem nearest;
        benchmark::DoNotOptimize(
            belltide::FindNearestEvent(paths.schedule, handset::GetLocalFileTime(), &nearest));
    }
}
BENCHMARK(BM_NearestEventPeer)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

uint32_t Arm(const std::string& application) {
    handset::NotificationTrigger trigger;
    trigger.type = handset::kTriggerTime;
    trigger.application = application.c_str();
    trigger.arguments = "";
    handset::FileTimeToSystemTime(
        FILETIME{handset::GetLocalFileTime().ticks + 3600 * handset::kTicksPerSecond},
        &trigger.start);
    return handset::SetNotification(0, &trigger, nullptr);
}

// 248 notifications of other programs and this client's two; with the state file (arg 1) or
// without it (arg 0, every notification examined).
void BM_ClearingAmong250(benchmark::State& state) {
    BenchHandset phone;
    tickwork::EnginePaths paths = Paths();
    belltide::TraceLog trace(paths.traceFile, true);
    for (int i = 0; i < 248; ++i) Arm("\\Windows\\other" + std::to_string(i) + ".exe");
    for (auto _ : state) {
        state.PauseTiming();
        uint32_t handles[2] = {Arm(paths.switcher), Arm(paths.switcher)};
        if (state.range(0) == 1) {
            handset::WriteWholeFile(paths.stateFile,
                                    std::string(reinterpret_cast<char*>(handles), 8));
        }
        state.ResumeTiming();
        tickwork::ClearingReport report = tickwork::ClearArmed(paths, trace);
        if (report.removed != 2) state.SkipWithError("clearing missed a notification");
    }
}
BENCHMARK(BM_ClearingAmong250)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// --- T to the profile utility, through the real programs ---

constexpr int kFirings = 20;
constexpr int kSpacingMs = 400;
constexpr int kLeadMs = 1500;

std::string Bin(const std::string& name) {
    return std::string(BELLTIDE_BIN_DIR) + "/" + name;
}

int RunQuiet(const std::vector<std::string>& words) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        std::vector<char*> argv;
        for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The profile history as (moment, name) pairs.
std::vector<std::pair<FILETIME, std::string>> History(const std::string& root) {
    std::ifstream in(root + "/.handset/profile-history");
    std::vector<std::pair<FILETIME, std::string>> history;
    for (std::string line; std::getline(in, line);) {
        size_t tab = line.find('\t');
        FILETIME at{};
        if (tab != std::string::npos && handset::ParseMoment(line.substr(0, tab), &at)) {
            history.emplace_back(at, line.substr(tab + 1));
        }
    }
    return history;
}

void Summarise(benchmark::State& state, std::vector<double> latencies) {
    if (latencies.size() != kFirings) {
        state.SkipWithError("not every firing switched the profile");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = (latencies[kFirings / 2 - 1] + latencies[kFirings / 2]) / 2;
    state.counters["worst_ms"] = latencies.back();
    state.counters["best_ms"] = latencies.front();
}

void BM_EventToProfileUtility(benchmark::State& state) {
    for (auto _ : state) {
        char pattern[] = "/tmp/bench-firing-XXXXXX";
        std::string root = std::string(mkdtemp(pattern)) + "/phone";
        RunQuiet({Bin("handset"), "create", root});
        setenv("HANDSET_ROOT", root.c_str(), 1);
        fs::create_directories(root + "/Program Files/Belltide");
        fs::copy_file(Bin("Belltide.dll"), root + "/Program Files/Belltide/Belltide.dll");
        fs::copy_file(Bin("BelltideUtil.exe"), root + "/Program Files/Belltide/BelltideUtil.exe");
        FILETIME first{handset::GetLocalFileTime().ticks + kLeadMs * handset::kTicksPerMillisecond};
        std::vector<EngineItem> entries;
        std::vector<FILETIME> moments;
        for (int i = 0; i < kFirings; ++i) {
            moments.push_back(
                FILETIME{first.ticks + uint64_t(i) * kSpacingMs * handset::kTicksPerMillisecond});
            entries.push_back(Entry(uint32_t(i + 1), belltide::OCCURS_ONCE, moments.back(),
                                    "P" + std::to_string(i), 0x7F));
        }
        WriteSchedule(entries);
        RunQuiet({root + "/Program Files/Belltide/BelltideUtil.exe", ""});  // arms the first
        pid_t service = fork();
        if (service == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1);
            std::string program = Bin("handset");
            execl(program.c_str(), program.c_str(), "--root", root.c_str(), "run", "--foreground",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kLeadMs + kFirings * kSpacingMs + 5000);
        while (History(root).size() < kFirings && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(service, SIGTERM);
        waitpid(service, nullptr, 0);
        std::vector<double> latencies;
        for (const auto& [at, name] : History(root)) {
            int i = std::stoi(name.substr(1));
            latencies.push_back(static_cast<double>(at.ticks - moments[i].ticks) /
                                handset::kTicksPerMillisecond);
        }
        Summarise(state, latencies);
        unsetenv("HANDSET_ROOT");
        std::error_code ignored;
        fs::remove_all(fs::path(root).parent_path(), ignored);
    }
}
BENCHMARK(BM_EventToProfileUtility)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
