// The notification service on an armed phone with nothing due for a day: the engine has armed a
// once entry 24 hours ahead and the time-change event, as after any change of the schedule.
// Once the service has settled, for BELLTIDE_BENCH_IDLE_SECONDS (default 600) it is watched from
// outside: how often its threads woke (the context switches of every thread, which a sleeping
// thread does not make), what it wrote (write system calls and the bytes it sent to storage,
// as the kernel counts them for the process) and which files of the state folder changed. A
// phone sleeps while nothing is due: the target for each is 0.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "bench/firing/firing_support.h"
#include "platform/kernel/clock.h"
#include "platform/notify/service.h"
#include "testing/eventually.h"

namespace {

using namespace firing;

int IdleSeconds() {
    const char* text = getenv("BELLTIDE_BENCH_IDLE_SECONDS");
    return text ? std::max(1, atoi(text)) : 600;
}

// What the kernel counts for a process and all its threads.
struct Counts {
    uint64_t switches = 0;  // voluntary + involuntary context switches, every thread
    uint64_t writeCalls = 0, writeBytes = 0;
    int threads = 0;
    bool operator==(const Counts&) const = default;
};

uint64_t Field(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    }
    return 0;
}

Counts Read(pid_t pid) {
    Counts counts;
    const std::string proc = "/proc/" + std::to_string(pid);
    if (DIR* tasks = opendir((proc + "/task").c_str())) {
        while (dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            const std::string status = proc + "/task/" + task->d_name + "/status";
            counts.switches += Field(status, "voluntary_ctxt_switches:") +
                               Field(status, "nonvoluntary_ctxt_switches:");
            ++counts.threads;
        }
        closedir(tasks);
    }
    counts.writeCalls = Field(proc + "/io", "syscw:");
    counts.writeBytes = Field(proc + "/io", "write_bytes:");
    return counts;
}

// Each file of the state folder with its size and modification time.
std::map<std::string, std::string> StateFiles(const std::string& root) {
    std::map<std::string, std::string> files;
    const std::string folder = root + "/.handset";
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            struct stat about {};
            if (entry->d_name[0] == '.' || stat((folder + "/" + entry->d_name).c_str(), &about))
                continue;
            std::ostringstream value;
            value << about.st_size << ' ' << about.st_mtim.tv_sec << '.' << about.st_mtim.tv_nsec;
            files[entry->d_name] = value.str();
        }
        closedir(dir);
    }
    return files;
}

int Changed(const std::map<std::string, std::string>& before,
            const std::map<std::string, std::string>& after) {
    int changed = 0;
    for (const auto& [name, value] : after) {
        auto was = before.find(name);
        if (was == before.end() || was->second != value) ++changed;
    }
    for (const auto& [name, value] : before) changed += after.count(name) ? 0 : 1;
    return changed;
}

void BM_IdleService(benchmark::State& state) {
    const int seconds = IdleSeconds();
    for (auto _ : state) {
        Phone phone;
        if (!phone.ok()) {
            state.SkipWithError("no phone");
            return;
        }
        const uint64_t day = 86'400'000ull * handset::kTicksPerMillisecond;
        WriteSchedule({OnceEntry(1, handset::GetLocalFileTime().ticks + day, "Meeting")});
        RunQuiet({phone.root() + "/Program Files/Belltide/BelltideUtil.exe", ""});
        pid_t service = StartService(phone.root());
        // Settled: the service holds its lock, and then nothing it counts moved for 2 s.
        bool settled = handset::testing::Eventually(
            [] { return handset::IsNotificationServiceRunning(); }, std::chrono::seconds(30));
        Counts last = Read(service);
        auto quietSince = std::chrono::steady_clock::now();
        const auto settleBy = quietSince + std::chrono::seconds(30);
        while (settled && std::chrono::steady_clock::now() < settleBy &&
               std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Counts now = Read(service);
            if (!(now == last)) quietSince = std::chrono::steady_clock::now();
            last = now;
        }
        const Counts before = Read(service);
        const auto filesBefore = StateFiles(phone.root());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const Counts after = Read(service);
        const auto filesAfter = StateFiles(phone.root());
        StopService(service);
        if (!settled || after.threads == 0) {
            state.SkipWithError("the service did not run");
            return;
        }
        state.counters["seconds"] = seconds;
        state.counters["wakeups"] = static_cast<double>(after.switches - before.switches);
        state.counters["wakeups_per_minute"] =
            60.0 * static_cast<double>(after.switches - before.switches) / seconds;
        state.counters["write_calls"] = static_cast<double>(after.writeCalls - before.writeCalls);
        state.counters["write_bytes"] = static_cast<double>(after.writeBytes - before.writeBytes);
        state.counters["state_files_changed"] = Changed(filesBefore, filesAfter);
        state.counters["threads"] = after.threads;
    }
}
BENCHMARK(BM_IdleService)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
