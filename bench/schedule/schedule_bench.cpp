// The schedule file's costs by size (10 entries to a file at the 16 MiB cap), each beside what
// the machine allows for the same answer:
//   Load             the engine's load of the file        limit: the raw read of the file
//   FindNearestEvent the file read afresh and searched    limit: raw read + FindNearestIn
//                                                         over entries already in memory
//   Save             a whole-file save of 10,000 entries, with the write system calls it
//                    issues (counted by the kernel in /proc/self/io, not estimated)
// The limits are what the work cannot go below with this file format: one read of the bytes,
// then the rules evaluated once per entry. Each reports the page faults it takes per call: a
// load that gets fresh memory from the system each time pays for every page it touches.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/moments.h"
#include "bench/schedule_file.h"
#include "common/engine_list.h"
#include "common/nearest_event.h"
#include "common/storage_list.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "testing/temp_handset.h"

namespace {

using belltide::EngineItem;
using belltide::FILETIME;

// The last size fills the file as near to the 16 MiB cap as the mixed entries allow (six
// records of 360 bytes in all, then two of 54: 16,777,196 bytes with the header).
constexpr int64_t kCapEntries = 279'620;
constexpr int64_t kSizes[] = {10, 100, 1000, 10000, 100000, kCapEntries};

using belltide::bench::At;

// 1,024 reference moments over 2020-2030, to the second.
const std::vector<FILETIME>& References() {
    static const std::vector<FILETIME> moments =
        belltide::bench::RandomMoments("2020-01-01 00:00:00", 10);
    return moments;
}

// n entries of every kind (weekly on random days, once, next 24 hours, monthly of every rule,
// yearly) at random minutes, each with a profile name as its payload.
std::vector<EngineItem> Mixed(size_t n) {
    std::mt19937 random(7);
    const uint8_t name[] = {'M', 0, 'e', 0, 'e', 0, 't', 0, 'i', 0, 'n', 0, 'g', 0, 0, 0};
    std::vector<EngineItem> entries;
    entries.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        EngineItem e;
        e.dateTime = At("2020-01-01 08:30:00");
        switch (i % 6) {
            case 0:
                e.kind = belltide::OCCURS_WEEKLY;
                e.daysOfWeek = 1 + random() % 127;
                break;
            case 1:
                e.kind = belltide::OCCURS_ONCE;
                e.dateTime = At("2031-01-01 08:30:00");
                break;
            case 2:
                e.kind = belltide::OCCURS_NEXT24H;
                break;
            case 3:
                e.kind = belltide::OCCURS_MONTHLY;
                e.monthlyType = static_cast<uint16_t>(random() % 4);
                e.monthDay = 1 + static_cast<int32_t>(random() % 23);
                e.weekIndex = static_cast<int32_t>(random() % 5);
                e.weekday = 1u << (random() % 7);
                break;
            case 4:
                e.kind = belltide::OCCURS_MONTHLY;
                e.monthDay = -static_cast<int32_t>(random() % 3);
                break;
            default:
                e.kind = belltide::OCCURS_YEARLY;
                e.dateTime = At("2008-02-29 08:30:00");
        }
        e.dateTime.ticks += (random() % 1440) * handset::kTicksPerMinute;
        e.id = static_cast<uint32_t>(i + 1);
        e.payload.assign(name, name + sizeof name);
        entries.push_back(e);
    }
    return entries;
}

// One handset folder for the whole run, holding a schedule file per size; removed at exit.
class Files {
  public:
    // The device path of a file of n mixed entries with the given header.
    std::string Schedule(size_t n, uint16_t magic = 0xCE04, uint32_t listVersion = 2) {
        if (!handset_) handset_.emplace(handset::testing::TempHandsetOptions{"bench-schedule"});
        std::string name = "\\storage" + std::to_string(n) + "-" + std::to_string(magic) + ".dat";
        std::string host;
        handset::MapDevicePath(name, &host);
        if (!std::filesystem::exists(host)) {
            belltide::StringSink sink;
            belltide::WriteU16(sink, magic), belltide::WriteU16(sink, 0x0103);
            belltide::WriteU32(sink, listVersion);
            // A plain list's records carry no payload.
            for (const EngineItem& e : Mixed(n)) {
                if (magic == belltide::kPlainListMagic) {
                    belltide::WriteCommonRecord(sink, e);
                } else {
                    e.Write(sink);
                }
            }
            if (sink.bytes().size() > belltide::kMaxScheduleBytes) std::abort();
            std::ofstream(host, std::ios::binary) << sink.bytes();
        }
        return name;
    }

  private:
    std::optional<handset::testing::TempHandset> handset_;
};
Files gFiles;

using belltide::bench::RawRead;

std::string HostPath(const std::string& device) {
    std::string host;
    handset::MapDevicePath(device, &host);
    return host;
}

// Read and write system calls so far, as the kernel counts them for this process.
struct IoCalls {
    uint64_t reads = 0, writes = 0;
};
IoCalls ReadIoCalls() {
    IoCalls calls;
    std::ifstream in("/proc/self/io");
    for (std::string key; in >> key;) {
        uint64_t value = 0;
        in >> value;
        if (key == "syscr:") calls.reads = value;
        if (key == "syscw:") calls.writes = value;
    }
    return calls;
}

void CountCalls(benchmark::State& state, const IoCalls& before, const IoCalls& after) {
    const double n = static_cast<double>(state.iterations());
    state.counters["read_calls"] = static_cast<double>(after.reads - before.reads) / n;
    state.counters["write_calls"] = static_cast<double>(after.writes - before.writes) / n;
}

long MinorFaults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults per call between two readings of MinorFaults.
void CountFaults(benchmark::State& state, long before) {
    state.counters["page_faults"] =
        static_cast<double>(MinorFaults() - before) / static_cast<double>(state.iterations());
}

void BM_Load(benchmark::State& state) {
    const std::string path = gFiles.Schedule(static_cast<size_t>(state.range(0)));
    size_t loaded = 0;
    IoCalls before = ReadIoCalls();
    const long faults = MinorFaults();
    for (auto _ : state) {
        belltide::EngineList list(path);
        benchmark::DoNotOptimize(list.Load());
        loaded = list.count();
    }
    CountFaults(state, faults);
    IoCalls after = ReadIoCalls();
    CountCalls(state, before, after);
    if (loaded != static_cast<size_t>(state.range(0))) state.SkipWithError("entries missing");
}

// The load's limit: the file's bytes into memory in one read.
void BM_LoadLimit(benchmark::State& state) {
    const std::string host = HostPath(gFiles.Schedule(static_cast<size_t>(state.range(0))));
    std::string buffer(std::filesystem::file_size(host), '\0');
    const long faults = MinorFaults();
    for (auto _ : state) {
        if (!RawRead(host, &buffer)) state.SkipWithError("raw read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    CountFaults(state, faults);
}

void BM_FindNearestEvent(benchmark::State& state) {
    const std::string path = gFiles.Schedule(static_cast<size_t>(state.range(0)));
    const auto& rs = References();
    size_t i = 0;
    const long faults = MinorFaults();
    for (auto _ : state) {
        EngineItem nearest;
        benchmark::DoNotOptimize(belltide::FindNearestEvent(path, rs[i++ & 1023], &nearest));
    }
    CountFaults(state, faults);
}

// The entries of a file taken apart once, ahead of the search that is measured.
std::vector<EngineItem> TakenApart(const std::string& path) {
    belltide::EngineList list(path);
    list.Load();
    return {list.entries().begin(), list.entries().end()};
}

// FindNearestEvent's limit: the raw read of the file, then the search over the same entries
// already parsed in memory (the parse itself is what the limit leaves out).
void BM_FindNearestLimit(benchmark::State& state) {
    const std::string path = gFiles.Schedule(static_cast<size_t>(state.range(0)));
    const std::string host = HostPath(path);
    std::string buffer(std::filesystem::file_size(host), '\0');
    const std::vector<EngineItem> list = TakenApart(path);
    const auto& rs = References();
    size_t i = 0;
    for (auto _ : state) {
        if (!RawRead(host, &buffer)) state.SkipWithError("raw read failed");
        EngineItem nearest;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::DoNotOptimize(belltide::FindNearestIn(list, rs[i++ & 1023], &nearest));
    }
}

// The in-memory search alone, to show how the limit divides between reading and searching.
void BM_SearchInMemory(benchmark::State& state) {
    const std::vector<EngineItem> list =
        TakenApart(gFiles.Schedule(static_cast<size_t>(state.range(0))));
    const auto& rs = References();
    size_t i = 0;
    for (auto _ : state) {
        EngineItem nearest;
        benchmark::DoNotOptimize(belltide::FindNearestIn(list, rs[i++ & 1023], &nearest));
    }
}

// A whole-file save (temporary file, flush, rename) of a plain list: the write system calls
// per save and the bytes it writes, beside the time.
void BM_Save(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string path = gFiles.Schedule(n, belltide::kPlainListMagic, 1);
    belltide::StorageList list(path);
    if (!list.Load() || list.count() != n) {
        state.SkipWithError("the list did not load");
        return;
    }
    IoCalls before = ReadIoCalls();
    for (auto _ : state) {
        if (!list.Save()) state.SkipWithError("the save failed");
    }
    IoCalls after = ReadIoCalls();
    CountCalls(state, before, after);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(HostPath(path)));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t n : kSizes) b->Arg(n);
    b->ArgName("entries")->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Load)->Apply(Sizes);
BENCHMARK(BM_LoadLimit)->Apply(Sizes);
BENCHMARK(BM_FindNearestEvent)->Apply(Sizes);
BENCHMARK(BM_FindNearestLimit)->Apply(Sizes);
BENCHMARK(BM_SearchInMemory)->Apply(Sizes);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->ArgName("entries")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
