// How late the notification service starts a timed notification's program: from the start
// time to the first moment of the started program (both handset local time), median over 20
// firings. The peer is a bare program start (CreateProcess to the program's first moment),
// so the ratio shows what the service adds on top of starting a process at all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/process.h"
#include "platform/notify/notify.h"
#include "testing/stamp_service.h"
#include "testing/temp_handset.h"

namespace {

using namespace handset;
using namespace handset::testing;

constexpr int kFirings = 20;
constexpr int kSpacingMs = 150;  // far enough apart that one start never delays the next

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Milliseconds(uint64_t ticks) {
    return static_cast<double>(ticks) / kTicksPerMillisecond;
}

// Latency of each stamp whose arguments are "<prefix><i>" against moments[i].
std::vector<double> Latencies(const std::string& root, const std::string& prefix,
                              const std::vector<uint64_t>& moments) {
    std::vector<double> latencies;
    for (const Stamp& stamp : ReadStamps(root)) {
        if (stamp.arguments.rfind(prefix, 0) != 0) continue;
        const size_t i = std::stoul(stamp.arguments.substr(prefix.size()));
        latencies.push_back(Milliseconds(stamp.ticks - moments[i]));
    }
    return latencies;
}

void Report(benchmark::State& state, const std::vector<double>& latencies) {
    if (latencies.size() != kFirings) {
        state.SkipWithError("not every program started");
        return;
    }
    state.counters["median_ms"] = Median(latencies);
    state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
    state.counters["min_ms"] = *std::min_element(latencies.begin(), latencies.end());
}

// The argument: 0 for a fixed zone, 1 for Europe/Berlin with its rules.
void BM_ServiceFiringLatency(benchmark::State& state) {
    for (auto _ : state) {
        TempHandset handset;
        InstallStamp(handset.root(), BELLTIDE_BIN_DIR);
        std::ofstream(handset.state("clock"))
            << (state.range(0) ? "offset 0\nzone 0\nname Europe/Berlin\n" : "offset 0\nzone 60\n");
        ServiceProcess service(BELLTIDE_BIN_DIR);
        if (!service.Start()) {
            state.SkipWithError("the service did not start");
            return;
        }
        std::vector<uint64_t> due(kFirings);
        for (int i = 0; i < kFirings; ++i) {
            const SYSTEMTIME start = LocalIn(500 + i * kSpacingMs);
            FILETIME moment;
            SystemTimeToFileTime(start, &moment);
            due[i] = moment.ticks;
            SetTimed(("n" + std::to_string(i)).c_str(), start);
        }
        WaitForStamps(handset.root(), kFirings, 60'000);
        service.Stop();
        Report(state, Latencies(handset.root(), "n", due));
    }
}

void BM_PeerBareProgramStart(benchmark::State& state) {
    for (auto _ : state) {
        TempHandset handset;
        InstallStamp(handset.root(), BELLTIDE_BIN_DIR);
        std::vector<uint64_t> started(kFirings);
        for (int i = 0; i < kFirings; ++i) {
            started[i] = GetLocalFileTime().ticks;
            CreateProcess(kStampProgram, "p" + std::to_string(i));
            WaitForStamps(handset.root(), i + 1, 20'000);
        }
        Report(state, Latencies(handset.root(), "p", started));
    }
}

BENCHMARK(BM_ServiceFiringLatency)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("named_zone")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerBareProgramStart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
