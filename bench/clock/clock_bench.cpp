// The cost of one read of the handset's local now, with a named zone. "Kept": the clock file
// is unchanged, so its settings are those parsed before. "Rewritten": the file is rewritten in
// place before each read and is younger than one step of the file times, so every read opens
// and parses it and looks the zone up again.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/kernel/clock.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSettings = "offset 0\nzone 60\nname Europe/Berlin\n";

// A handset of its own in the temporary folder, gone at the end.
class BenchHandset {
  public:
    BenchHandset() {
        std::string pattern = (fs::temp_directory_path() / "clock-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::create_directories(root_ + "/.handset");
        setenv("HANDSET_ROOT", root_.c_str(), 1);
        WriteClock();
    }
    ~BenchHandset() {
        unsetenv("HANDSET_ROOT");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void WriteClock() const { std::ofstream(root_ + "/.handset/clock") << kSettings; }

  private:
    std::string root_;
};

void Kept(benchmark::State& state) {
    BenchHandset phone;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // older than a time step
    for (auto _ : state) benchmark::DoNotOptimize(handset::GetLocalFileTime());
}
BENCHMARK(Kept);

void Rewritten(benchmark::State& state) {
    BenchHandset phone;
    for (auto _ : state) {
        state.PauseTiming();
        phone.WriteClock();
        state.ResumeTiming();
        benchmark::DoNotOptimize(handset::GetLocalFileTime());
    }
}
BENCHMARK(Rewritten);

}  // namespace

BENCHMARK_MAIN();
