// A running Belltide.exe is asked to come to the front. RequestToAnswer: the request file is
// renamed into the application folder and the time runs until the running instance removes
// it (its answer). SecondStartToAnswer: a second Belltide.exe is spawned and the time runs to
// the same removal. A random pause of 0..50 ms comes before each request, so an instance that
// looks for requests on a period is met at every phase of it.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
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

constexpr const char* kRequestFile = "Belltide.front";

struct Phone {
    std::string root;
    std::string appFolder;
    std::string program;
    pid_t running = -1;
};

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

pid_t Spawn(const Phone& phone) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HANDSET_ROOT", phone.root.c_str(), 1);
        setenv("HANDSET_SCREEN", "offscreen", 1);
        execl(phone.program.c_str(), phone.program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// A handset with Belltide installed and running, idle.
Phone StartPhone() {
    Phone phone;
    phone.root =
        std::filesystem::temp_directory_path() / ("bench-instance-" + std::to_string(getpid()));
    std::filesystem::remove_all(phone.root);
    std::string handset = std::string(BELLTIDE_BIN_DIR) + "/handset";
    Run(handset + " create '" + phone.root + "' >/dev/null");
    Run("HANDSET_ROOT='" + phone.root + "' " + handset + " install '" + BELLTIDE_BUILD_DIR +
        "/package/Belltide' >/dev/null");
    phone.appFolder = phone.root + "/Program Files/Belltide";
    phone.program = phone.appFolder + "/Belltide.exe";
    phone.running = Spawn(phone);
    std::string socket = phone.root + "/.handset/screen.sock";
    std::string line, picture, previous;
    while (!handset::ScreenRequest(socket, "SCREENSHOT", &line, &picture))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (picture != previous) {
        previous = std::move(picture);
        if (!handset::ScreenRequest(socket, "SCREENSHOT", &line, &picture)) std::abort();
    }
    return phone;
}

void StopPhone(Phone& phone) {
    kill(phone.running, SIGTERM);
    waitpid(phone.running, nullptr, 0);
    std::filesystem::remove_all(phone.root);
}

// Waits for the folder watch to report the request file's removal.
void AwaitRemoval(int notify) {
    alignas(inotify_event) char events[4096];
    for (;;) {
        pollfd wait{notify, POLLIN, 0};
        if (poll(&wait, 1, -1) < 0) continue;
        ssize_t length = read(notify, events, sizeof events);
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::strcmp(event->name, kRequestFile) == 0) return;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
}

void Measure(benchmark::State& state, bool secondStart) {
    Phone phone = StartPhone();
    int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0 || inotify_add_watch(notify, phone.appFolder.c_str(), IN_DELETE) < 0)
        std::abort();
    std::string requestPath = phone.appFolder + "/" + kRequestFile;
    std::string staging = phone.appFolder + "/request.tmp";
    std::mt19937 random(18);
    std::uniform_int_distribution<int> pauseMs(0, 50);
    std::vector<double> latenciesMs;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs(random)));
        pid_t second = -1;
        auto start = Clock::now();
        if (secondStart) {
            second = Spawn(phone);
        } else {
            std::ofstream(staging) << "front\n";
            start = Clock::now();
            if (std::rename(staging.c_str(), requestPath.c_str()) != 0) std::abort();
        }
        AwaitRemoval(notify);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(ms / 1000);
        latenciesMs.push_back(ms);
        if (second > 0) waitpid(second, nullptr, 0);
    }
    std::sort(latenciesMs.begin(), latenciesMs.end());
    state.counters["median_ms"] = latenciesMs[latenciesMs.size() / 2];
    state.counters["max_ms"] = latenciesMs.back();
    close(notify);
    StopPhone(phone);
}

void RequestToAnswer(benchmark::State& state) {
    Measure(state, false);
}
void SecondStartToAnswer(benchmark::State& state) {
    Measure(state, true);
}

BENCHMARK(RequestToAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(SecondStartToAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
