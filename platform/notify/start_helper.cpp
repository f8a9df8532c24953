// The start helper: the service runs it for the leases of one sweep; it removes each record
// while the lease is still its service's and only then starts the record's program.
//
// The helper is a program of its own, not a thread of the service, so that the service can
// die at any instant: a helper already running either commits its removal (the program is
// started, and never again) or finds its lease taken over by the next service (and starts
// nothing).
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/process.h"
#include "platform/kernel/types.h"
#include "platform/notify/notify_internal.h"
#include "platform/notify/service.h"

extern char** environ;

namespace handset {
namespace notify {
namespace {

constexpr const char* kHelperName = "handset-start";

bool IsProgram(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string FolderOfRunningProgram() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

bool FindStartHelper(std::string* helper) {
    const std::string beside = FolderOfRunningProgram() + "/" + kHelperName;
    if (IsProgram(beside)) {
        *helper = beside;
        return true;
    }
#ifdef BELLTIDE_START_HELPER
    // Tests and benchmarks run the service from programs outside the build's program folder.
    if (IsProgram(BELLTIDE_START_HELPER)) {
        *helper = BELLTIDE_START_HELPER;
        return true;
    }
#endif
    return false;
}

std::string StartHelperCommandLine(const LeaseRange& range) {
    return std::to_string(range.first) + " " + std::to_string(range.last) + " " + range.instance;
}

namespace {

// Reads a positive number up to the next space; false when there is none.
bool TakeNumber(std::string_view* text, int64_t* number) {
    const size_t space = text->find(' ');
    if (space == std::string_view::npos) return false;
    const char* end = text->data() + space;
    const auto parsed = std::from_chars(text->data(), end, *number);
    if (parsed.ec != std::errc() || parsed.ptr != end || *number <= 0) return false;
    text->remove_prefix(space + 1);
    return true;
}

}  // namespace

bool ParseStartHelperCommandLine(std::string_view commandLine, LeaseRange* range) {
    if (!TakeNumber(&commandLine, &range->first) || !TakeNumber(&commandLine, &range->last)) {
        return false;
    }
    range->instance = std::string(commandLine);
    return range->first <= range->last && !range->instance.empty() &&
           range->instance.find(' ') == std::string::npos;
}

bool SpawnStartHelper(const std::string& helper, const LeaseRange& range) {
    return StartHandsetHelper(helper, StartHelperCommandLine(range));
}

}  // namespace notify

int RunStartHelper(int argc, char** argv) {
    notify::LeaseRange range;
    if (argc != 2 || !notify::ParseStartHelperCommandLine(argv[1], &range)) {
        std::fprintf(stderr,
                     "usage: handset-start \"FIRST LAST INSTANCE\"\n"
                     "Started by the notification service for a range of its leases.\n");
        return kStartHelperMisuse;
    }
    // One removal and one start at a time, in start order, until the range is done.
    int result = kStartHelperNothingToStart;
    for (;;) {
        notify::ClaimedStart start;
        const notify::LeaseEnd end = notify::RemoveNextLeasedRecord(range, &start);
        if (end == notify::LeaseEnd::None) return result;
        if (end == notify::LeaseEnd::Failed) {
            std::fprintf(stderr,
                         "handset-start: the notification store cannot be written; the leases "
                         "stay for the next service\n");
            return kStartHelperFailed;
        }
        const FILETIME moment = GetLocalFileTime();
        const bool started = CreateProcess(start.application, start.arguments);
        notify::LogStart(start, moment, started, started ? 0 : GetLastError());
        if (result != kStartHelperFailed)
            result = started ? kStartHelperStarted : kStartHelperFailed;
    }
}

}  // namespace handset
