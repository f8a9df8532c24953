// Pieces of the firing benchmarks: a handset made by the handset command and removed
// afterwards, the programs of a switch copied into it, the service run as a child, the
// moments the profile utility and the stand-in recorded, and strace's account of a switch.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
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
