// The engine's costs: a whole arming run (clearing, both notifications, the search, the
// collection and the event file) for schedules of 10 to 100,000 entries, beside the
// nearest-event search alone on the same file and beside the run's limit (the file read raw
// twice, as the run reads it twice, and the search and the collection over entries already in
// memory); clearing among 250 notifications by the state file against examining every one.
// The road from T to the profile utility is measured by bench_firing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
#include "bench/schedule_file.h"
#include "common/engine_list.h"
#include "common/nearest_event.h"
#include "common/trace.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/notify/notify.h"
#include "testing/engine_files.h"
#include "testing/temp_handset.h"

namespace {

namespace fs = std::filesystem;
using belltide::EngineItem;
using handset::FILETIME;

constexpr const char* kLibrary = "\\Program Files\\Belltide\\Belltide.dll";
constexpr const char* kFolder = "\\Program Files\\Belltide\\";

// A handset folder of its own for each benchmark, with the client folder; removed afterwards.
class BenchHandset : public handset::testing::TempHandset {
  public:
    BenchHandset() : TempHandset({"bench-arming", {"Program Files/Belltide"}}) {}
};

using tickwork::testing::Entry;

void WriteSchedule(const std::vector<EngineItem>& entries) {
    belltide::bench::WriteScheduleFile(kFolder, entries);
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
    if (!tickwork::DeriveEnginePaths(kLibrary, &paths)) std::abort();  // the bench's own path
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
    ->ArgsProduct({{10, 100, 1000, 10000, 100000}, {0, 1}})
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
void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : {10, 100, 1000, 10000, 100000}) b->Arg(n);
    b->ArgName("entries")->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_NearestEventPeer)->Apply(Sizes);

using belltide::bench::RawRead;

// The arming run's limit on the schedule side: its two reads of the file done raw, the search
// and the collection over the entries already in memory. The notification store's work is a
// fixed cost on top (see the 10-entry run).
void BM_ArmingLimit(benchmark::State& state) {
    BenchHandset phone;
    WriteSchedule(MixedSchedule(static_cast<int>(state.range(0))));
    tickwork::EnginePaths paths = Paths();
    std::string host;
    handset::MapDevicePath(paths.schedule, &host);
    std::string buffer(fs::file_size(host), '\0');
    belltide::EngineList list(paths.schedule);
    list.Load();
    for (auto _ : state) {
        const FILETIME r{handset::GetLocalFileTime().ticks + 50};
        EngineItem nearest;
        if (!RawRead(host, &buffer)) state.SkipWithError("raw read failed");
        benchmark::DoNotOptimize(buffer.data());
        FILETIME t = belltide::FindNearestIn(list, r, &nearest);
        if (!RawRead(host, &buffer)) state.SkipWithError("raw read failed");
        benchmark::DoNotOptimize(buffer.data());
        EngineItem slots[belltide::kCollectSlots];
        size_t count = 0;
        benchmark::DoNotOptimize(belltide::CollectEqualIn(list, t, nearest, slots, &count));
    }
}
BENCHMARK(BM_ArmingLimit)->Apply(Sizes);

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
        if (state.range(0) == 1 &&
            !handset::WriteWholeFile(paths.stateFile,
                                     std::string(reinterpret_cast<char*>(handles), 8))) {
            state.ResumeTiming();
            state.SkipWithError("the state file could not be written");
            break;
        }
        state.ResumeTiming();
        tickwork::ClearingReport report = tickwork::ClearArmed(paths, trace);
        if (report.removed != 2) state.SkipWithError("clearing missed a notification");
    }
}
BENCHMARK(BM_ClearingAmong250)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
