// A second start of Belltide.exe while the first runs idle, measured as the user meets it:
// from the spawn of the second program until it has exited (SecondStart), with the moment the
// first instance took its request (the request file it removes when it comes to the front)
// as a counter. The peer in the same run is the spawn and exit of a program that does nothing
// (BareProgram), the least any start can cost on this machine. A random pause of 0..50 ms
// comes before each start, so an instance that looked for requests on a period would be met
// at every phase of it.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/inotify.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench/app_handset.h"

namespace {

using namespace belltide::bench;

constexpr const char* kRequestFile = "Belltide.front";

// True when the folder watch reports the request file's removal within the time-out.
bool AwaitRemoval(int notify, Clock::time_point start, double timeoutSeconds) {
    alignas(inotify_event) char events[4096];
    while (SecondsSince(start) < timeoutSeconds) {
        pollfd wait{notify, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) continue;
        ssize_t length = read(notify, events, sizeof events);
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::strcmp(event->name, kRequestFile) == 0) return true;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return false;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `start` once per iteration after a random pause and reports its times in milliseconds.
template <typename Start>
void Measure(benchmark::State& state, Start start) {
    std::mt19937 random(18);
    std::uniform_int_distribution<int> pauseMs(0, 50);
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
        state.ResumeTiming();
        double ms = start();
        if (ms < 0) {
            state.SkipWithError("the start did not complete");
            return;
        }
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = Median(times);
    state.counters["best_ms"] = times.front();
    state.counters["worst_ms"] = times.back();
}

void SecondStart(benchmark::State& state) {
    AppHandset phone(100);
    pid_t first = phone.Spawn();
    if (first < 0 || phone.WaitForIdle(Clock::now(), 60) < 0) {
        if (first > 0) StopProgram(first);
        state.SkipWithError("the first instance did not reach an idle loop");
        return;
    }
    int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0 || inotify_add_watch(notify, phone.folder().c_str(), IN_DELETE) < 0) {
        StopProgram(first);
        state.SkipWithError("no watch on the application folder");
        return;
    }
    std::vector<double> answers;
    Measure(state, [&] {
        auto start = Clock::now();
        pid_t second = phone.Spawn();
        if (second < 0) return -1.0;
        int status = 0;
        waitpid(second, &status, 0);
        double exited = 1000 * SecondsSince(start);
        if (!AwaitRemoval(notify, start, 10)) return -1.0;
        answers.push_back(1000 * SecondsSince(start));
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? exited : -1.0;
    });
    if (!answers.empty()) state.counters["answered_median_ms"] = Median(answers);
    close(notify);
    StopProgram(first);
}
BENCHMARK(SecondStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BareProgram(benchmark::State& state) {
    std::string path = std::string(BELLTIDE_BIN_DIR) + "/empty_program";
    Measure(state, [&] {
        char* argv[] = {path.data(), nullptr};
        auto start = Clock::now();
        pid_t pid = -1;
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1.0;
        waitpid(pid, nullptr, 0);
        return 1000 * SecondsSince(start);
    });
}
BENCHMARK(BareProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
