// Belltide.exe started on a fresh handset with 1,000, 10,000 and 100,000 entries in
// "storage.dat": the time from the spawn until its idle message loop (two screenshots in a row
// are the same picture: nothing left to paint or handle), the time to its first frame (the
// first screenshot it answers, served from the message loop once the first frame is painted),
// and the program's peak resident memory. Each tenfold step of entries should cost about ten
// times as much: the growth is what to compare across machines. The figures are meant for a
// Release build; the build type is printed with them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/app_handset.h"

namespace {

using namespace belltide::bench;

// A start that takes longer than this has failed (the slowest size is meant to take a second).
constexpr double kLongestStartSeconds = 900;

void StartToIdleLoop(benchmark::State& state) {
    AppHandset phone(static_cast<int>(state.range(0)));
    long peakKb = 0;
    double firstFrame = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        pid_t pid = phone.Spawn();
        double first = pid > 0 ? phone.WaitForIdle(start, kLongestStartSeconds) : -1;
        state.SetIterationTime(SecondsSince(start));
        if (pid > 0) peakKb = std::max(peakKb, StopProgram(pid));
        if (first < 0) {
            state.SkipWithError("the program did not reach an idle loop");
            break;
        }
        firstFrame += first;
    }
    state.counters["peak_rss_kb"] = double(peakKb);
    state.counters["first_frame_ms"] = 1000 * firstFrame / double(state.iterations());
}
BENCHMARK(StartToIdleLoop)
    ->ArgName("entries")
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(StartToIdleLoop)
    ->ArgName("entries")
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(StartToIdleLoop)
    ->ArgName("entries")
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("build_type", BELLTIDE_BUILD_TYPE);
    if (std::string(BELLTIDE_BUILD_TYPE) != "Release")
        std::fprintf(stderr, "bench_app: a %s build; the figures are for Release\n",
                     BELLTIDE_BUILD_TYPE);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
