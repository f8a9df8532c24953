// Belltide.exe started on a fresh handset with 100, 1,000 and 10,000 entries in "storage.dat":
// the time from the spawn to the first screenshot the program answers (its screen socket is
// served from the message loop once the first frame is painted: the first frame), the time
// until two screenshots in a row are the same picture (nothing left to paint or handle: an
// idle loop), and the program's peak resident memory. Then the running program brought to
// the front by a second start: from the second spawn until the first instance has taken the
// request (the request file it deletes when it answers), and until the second has exited.
// The figures are meant for a Release build; the build type is printed with them.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/screen_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

// A handset with the package installed and n weekly Normal entries at spread times; the
// folder is removed with it.
class AppHandset {
  public:
    explicit AppHandset(int entries) {
        root_ = std::filesystem::temp_directory_path() /
                ("bench-app-" + std::to_string(getpid()) + "-" + std::to_string(entries));
        std::filesystem::remove_all(root_);
        std::string handset = std::string(BELLTIDE_BIN_DIR) + "/handset";
        Run(handset + " create '" + root_ + "' >/dev/null");
        Run("HANDSET_ROOT='" + root_ + "' " + handset + " install '" + BELLTIDE_BUILD_DIR +
            "/package/Belltide' >/dev/null");
        std::string bytes("\x04\xCE\x03\x01\x02\x00\x00\x00", 8);
        for (int i = 0; i < entries; ++i) {
            std::string record(36, '\0');
            record[0] = 1;
            uint64_t moment = 133000000000000000ull + uint64_t(i % 10080) * 600000000ull;
            for (int b = 0; b < 8; ++b) record[4 + b] = char(moment >> (8 * b));
            uint32_t id = uint32_t(i + 1);
            record[12] = 0x7F, record[13] = 1;
            std::memcpy(&record[14], &id, 4);
            bytes += record;
            bytes += std::string("\x0E\x00N\0o\0r\0m\0a\0l\0\0\0", 16);
        }
        std::ofstream(root_ + "/Program Files/Belltide/storage.dat", std::ios::binary) << bytes;
    }
    ~AppHandset() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }
    std::string program() const { return root_ + "/Program Files/Belltide/Belltide.exe"; }
    std::string socket() const { return root_ + "/.handset/screen.sock"; }

  private:
    std::string root_;
};

pid_t Spawn(const AppHandset& phone) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HANDSET_ROOT", phone.root().c_str(), 1);
        setenv("HANDSET_SCREEN", "offscreen", 1);
        std::string program = phone.program();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits (bounded) for the first screenshot, then until two in a row are the same picture.
// The seconds to the first frame, or a negative number when none came.
double WaitForIdle(const AppHandset& phone, Clock::time_point start, int timeoutSeconds) {
    std::string line, picture, previous;
    while (!handset::ScreenRequest(phone.socket(), "SCREENSHOT", &line, &picture)) {
        if (Seconds(start) > timeoutSeconds) return -1;
        std::this_thread::yield();
    }
    double firstFrame = Seconds(start);
    while (picture != previous) {
        previous = std::move(picture);
        if (!handset::ScreenRequest(phone.socket(), "SCREENSHOT", &line, &picture)) return -1;
    }
    return firstFrame;
}

long Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

void StartToIdleLoop(benchmark::State& state) {
    AppHandset phone(static_cast<int>(state.range(0)));
    long peakKb = 0;
    double firstFrame = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        pid_t pid = Spawn(phone);
        double first = WaitForIdle(phone, start, 300);
        state.SetIterationTime(Seconds(start));
        peakKb = std::max(peakKb, Stop(pid));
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
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(StartToIdleLoop)
    ->ArgName("entries")
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// True when a deletion of `name` in the watched folder arrives within the time-out.
bool WaitForDeletion(int watch, const char* name, int timeoutMs) {
    auto start = Clock::now();
    alignas(inotify_event) char buffer[4096];
    while (Seconds(start) * 1000 < timeoutMs) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        ssize_t got = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            auto* event = reinterpret_cast<inotify_event*>(buffer + at);
            if (event->len && std::strcmp(event->name, name) == 0) return true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

// The running program (100 entries, idle) brought to the front by a second start.
void BringToFront(benchmark::State& state) {
    AppHandset phone(100);
    pid_t first = Spawn(phone);
    if (WaitForIdle(phone, Clock::now(), 60) < 0) {
        Stop(first);
        state.SkipWithError("the first instance did not reach an idle loop");
        return;
    }
    int watch = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(watch, (phone.root() + "/Program Files/Belltide").c_str(), IN_DELETE);
    double secondExited = 0;
    std::vector<double> answers;
    std::mt19937 random(18);
    for (auto _ : state) {
        // A second start comes at any moment of the first one's life: a random pause first, so
        // that a periodic check is met at every phase rather than always just after it ran.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300'000));
        state.ResumeTiming();
        auto start = Clock::now();
        pid_t second = Spawn(phone);
        bool answered = WaitForDeletion(watch, "Belltide.front", 5000);
        state.SetIterationTime(Seconds(start));
        answers.push_back(1000 * Seconds(start));
        waitpid(second, nullptr, 0);
        secondExited += Seconds(start);
        if (!answered) {
            state.SkipWithError("the running program did not take the request");
            break;
        }
    }
    close(watch);
    Stop(first);
    state.counters["second_exited_ms"] = 1000 * secondExited / double(state.iterations());
    std::sort(answers.begin(), answers.end());
    if (answers.empty()) return;
    state.counters["median_ms"] = answers[answers.size() / 2];
    state.counters["best_ms"] = answers.front();
    state.counters["worst_ms"] = answers.back();
}
BENCHMARK(BringToFront)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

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
