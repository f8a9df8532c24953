// How late the notification service starts a timed notification's program: from the start
// time to the first moment of the started program (both handset local time), median over 20
// firings, with nothing else pending and with 10,000 and 100,000 notifications pending that
// are not due for a day. The peer is a bare program start (CreateProcess to the program's
// first moment), so the ratio shows what the service adds on top of starting a process at all;
// the runs with notifications pending compare with the run with none.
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

// Notifications for the stamp program a day from now, each a moment of its own.
bool SetPending(int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        if (SetTimed(("later" + std::to_string(i)).c_str(), LocalIn(86'400'000 + i * 1000)) == 0)
            return false;
    }
    return true;
}

// The arguments: the zone (0 a fixed offset, 1 Europe/Berlin with its rules), and how many
// notifications not yet due are pending beside the ones that fire.
void BM_ServiceFiringLatency(benchmark::State& state) {
    for (auto _ : state) {
        TempHandset handset;
        InstallStamp(handset.root(), BELLTIDE_BIN_DIR);
        std::ofstream(handset.state("clock"))
            << (state.range(0) ? "offset 0\nzone 0\nname Europe/Berlin\n" : "offset 0\nzone 60\n");
        if (!SetPending(state.range(1))) {
            state.SkipWithError("the pending notifications could not be set");
            return;
        }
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
            // One that does not start is told by Report, as a program not started.
            (void)CreateProcess(kStampProgram, "p" + std::to_string(i));
            WaitForStamps(handset.root(), i + 1, 20'000);
        }
        Report(state, Latencies(handset.root(), "p", started));
    }
}

BENCHMARK(BM_ServiceFiringLatency)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 10'000})
    ->Args({0, 100'000})
    ->ArgNames({"named_zone", "pending"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerBareProgramStart)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
