// Belltide.exe started with 100 entries on a fresh handset: the time from the spawn to the
// first screenshot the program answers (its screen socket is served from the message loop
// once the first frame is painted: the first frame), the time until two screenshots in a row
// are the same picture (nothing left to paint or handle: an idle loop), and the program's
// peak resident memory. Target: under 150 ms. The figures are meant for a Release build;
// the build type is printed with them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/screen/screen_client.h"

namespace {

std::string gRoot;

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

void MakeHandset() {
    gRoot = std::filesystem::temp_directory_path() / ("bench-app-" + std::to_string(getpid()));
    std::filesystem::remove_all(gRoot);
    std::string handset = std::string(BELLTIDE_BIN_DIR) + "/handset";
    Run(handset + " create '" + gRoot + "' >/dev/null");
    Run("HANDSET_ROOT='" + gRoot + "' " + handset + " install '" + BELLTIDE_BUILD_DIR +
        "/package/Belltide' >/dev/null");
    // 100 weekly Normal entries at spread times.
    std::string bytes("\x04\xCE\x03\x01\x02\x00\x00\x00", 8);
    for (int i = 0; i < 100; ++i) {
        std::string record(36, '\0');
        record[0] = 1;
        uint64_t moment = 133000000000000000ull + uint64_t(i) * 6000000000ull;
        for (int b = 0; b < 8; ++b) record[4 + b] = char(moment >> (8 * b));
        record[12] = 0x7F, record[13] = 1, record[14] = char(i + 1);
        bytes += record;
        bytes += std::string("\x0E\x00N\0o\0r\0m\0a\0l\0\0\0", 16);
    }
    std::ofstream(gRoot + "/Program Files/Belltide/storage.dat", std::ios::binary) << bytes;
}

void StartToIdleLoop(benchmark::State& state) {
    if (gRoot.empty()) MakeHandset();
    std::string program = gRoot + "/Program Files/Belltide/Belltide.exe";
    std::string socket = gRoot + "/.handset/screen.sock";
    long peakKb = 0;
    double firstFrame = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            setenv("HANDSET_ROOT", gRoot.c_str(), 1);
            setenv("HANDSET_SCREEN", "offscreen", 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string line, picture, previous;
        while (!handset::ScreenRequest(socket, "SCREENSHOT", &line, &picture))
            std::this_thread::yield();
        firstFrame +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        while (picture != previous) {
            previous = std::move(picture);
            if (!handset::ScreenRequest(socket, "SCREENSHOT", &line, &picture)) std::abort();
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        kill(pid, SIGTERM);
        int status;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    state.counters["peak_rss_kb"] = double(peakKb);
    state.counters["first_frame_ms"] = 1000 * firstFrame / double(state.iterations());
}
BENCHMARK(StartToIdleLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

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
