// Hand-over latency of a contended named mutex: the holder releases while a waiter in another
// process is parked in Wait, and the time from just before the release to the waiter owning
// the mutex is one iteration. The waiter is given a random 1..20 ms to park, so a waiter that
// naps between looks is caught at every phase of its nap.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/mutex.h"
#include "platform/kernel/thread.h"

namespace {

constexpr const char* kName = "bench.handover";

int64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool ReadAll(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = read(fd, bytes, size);
        if (got <= 0) return false;
        bytes += got, size -= size_t(got);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
    return write(fd, data, size) == ssize_t(size);
}

// The waiter: on each byte from the parent it waits for the mutex, reports the moment it
// owns it, and lets it go again.
[[noreturn]] void Waiter(int commands, int reports, uint32_t bound) {
    handset::NamedMutex mutex;
    if (!mutex.Create(kName, false, nullptr)) _exit(2);
    char command;
    while (read(commands, &command, 1) == 1) {
        if (!mutex.Wait(bound)) _exit(3);
        int64_t owned = NowNs();
        mutex.Release();
        if (!WriteAll(reports, &owned, sizeof owned)) _exit(4);
    }
    _exit(0);
}

void Handover(benchmark::State& state, uint32_t bound) {
    std::string root =
        std::filesystem::temp_directory_path() / ("bench-mutex-" + std::to_string(getpid()));
    std::filesystem::create_directories(root + "/.handset");
    setenv("HANDSET_ROOT", root.c_str(), 1);
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) std::abort();
    handset::NamedMutex mutex;
    if (!mutex.Create(kName, true, nullptr)) std::abort();
    pid_t child = fork();
    if (child == 0) {
        close(down[1]), close(up[0]);
        Waiter(down[0], up[1], bound);
    }
    close(down[0]), close(up[1]);
    std::mt19937 random(18);
    std::uniform_int_distribution<int> parkMs(1, 20);
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        char go = 'g';
        if (!WriteAll(down[1], &go, 1)) std::abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(parkMs(random)));
        int64_t released = NowNs();
        mutex.Release();
        int64_t owned = 0;
        if (!ReadAll(up[0], &owned, sizeof owned)) std::abort();
        state.SetIterationTime(double(owned - released) / 1e9);
        latenciesUs.push_back(double(owned - released) / 1e3);
        if (!mutex.Wait(handset::Event::kInfinite)) std::abort();
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    if (!latenciesUs.empty()) {
        state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
        state.counters["max_us"] = latenciesUs.back();
    }
    close(down[1]);
    waitpid(child, nullptr, 0);
    close(up[0]);
    mutex.Close();
    unsetenv("HANDSET_ROOT");
    std::filesystem::remove_all(root);
}

void BoundedWait(benchmark::State& state) {
    Handover(state, 30'000);
}
void UnboundedWait(benchmark::State& state) {
    Handover(state, handset::Event::kInfinite);
}

BENCHMARK(BoundedWait)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(UnboundedWait)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
