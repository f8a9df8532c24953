// Pieces of the firing benchmarks: a handset made by the handset command and removed
// afterwards, the programs of a switch copied into it, the service run as a child, the
// moments the profile utility and the stand-in recorded, and strace's account of a switch.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/engine_list.h"
#include "testing/temp_handset.h"

namespace firing {

std::string Bin(const std::string& name);
// Runs a program with its output discarded; its exit status, or -1.
int RunQuiet(const std::vector<std::string>& words);

// A handset made by `handset create` in a temporary folder of its own, with Belltide.dll and
// BelltideUtil.exe in \Program Files\Belltide and the stand-ins in \Windows; HANDSET_ROOT
// points at it while it lives, and the folder is removed with it.
class Phone {
  public:
    Phone();
    ~Phone();
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;
    const std::string& root() const { return root_; }
    bool ok() const { return ok_; }

  private:
    handset::testing::TempFolder folder_;
    std::string root_;
    bool ok_ = false;
};

// The schedule file of the Belltide folder, with these entries.
void WriteSchedule(const std::vector<belltide::EngineItem>& entries);
belltide::EngineItem OnceEntry(uint32_t id, uint64_t ticks, const std::string& profile);

// `handset run --foreground` on the phone, optionally under a tracer's command (e.g. strace
// and its options); in a process group of its own so that stopping it reaches the tracer and
// the service alike.
pid_t StartService(const std::string& root, const std::vector<std::string>& tracer = {});
void StopService(pid_t pid);

// (moment in ticks, name) of each line of the profile history.
std::vector<std::pair<uint64_t, std::string>> History(const std::string& root);
// (moment in ticks, arguments) of each line the stand-in utility wrote.
std::vector<std::pair<uint64_t, std::string>> Stamps(const std::string& root);
// Waits (bounded) until no process runs one of this phone's switch programs any more.
bool WaitUntilSwitchProgramsEnded(const std::string& root, int timeoutMs);

inline constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1970 in ticks since 1601

// Host real time in FILETIME ticks (100 ns since 1601), the time base of the watch below.
uint64_t HostTicks();
// The handset's local time minus the host's real time, in ticks, as of now.
int64_t LocalMinusHost();

// Notes the host time at which each line of one file is written, to the microsecond: a
// thread watches the file's folder through inotify and, at each change of the file, gives
// every line that has appeared since the moment it woke. The file need not exist yet.
class LineWatch {
  public:
    explicit LineWatch(const std::string& file);
    ~LineWatch();
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;
    bool ok() const { return ok_; }
    // Host ticks of each line so far, in file order.
    std::vector<uint64_t> Moments();

  private:
    void Run();
    std::string file_, name_;
    int notify_ = -1, stop_ = -1;
    bool ok_ = false;
    size_t lines_ = 0;
    std::mutex mutex_;
    std::vector<uint64_t> moments_;
    std::thread thread_;
};

// What one traced switch did, by the kind of process (the program's file name). The service's
// syncs before `switchStarts` (seconds since the epoch, as strace -ttt writes them) count as
// "handset_startup", those after the last started program has exited as "handset_shutdown".
struct SwitchCalls {
    std::map<std::string, int> syncs;        // fsync + fdatasync
    std::map<std::string, int> processes;    // processes started
    std::map<std::string, int> syncTargets;  // "program:call:file" -> calls
    int eventFileWrites = 0, eventFileReads = 0, eventFilesWritten = 0, eventFilesRead = 0;
};
// From an `strace -f -y [-ttt]` log (pid before each line).
SwitchCalls ParseTrace(const std::string& log, double switchStarts = 0);
// fsync and fdatasync calls in an `strace -c` summary.
int SyncsInSummary(const std::string& summary);

}  // namespace firing
