/*
 * Settles process-wide limits before a program starts its work and answers a bare version request.
 * StartProgram's changes, SIGXFSZ being ignored and the soft descriptor limit possibly raised,
 * outlast the call, while AnswerVersionRequest only compares and prints.
 */
#include "platform/kernel/startup.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace handset {

namespace {

// Raises the soft limit towards what the handset needs when the hard limit allows it.
bool EnoughDescriptors(uint64_t* limit) {
    struct rlimit files {};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return true;  // nothing known, nothing refused
    // The soft limit is never lowered. With soft 32 and hard 4096 it becomes 64; with soft 32 and
    // hard 48 it becomes 48, the final check fails and the message reports 48.
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < kDescriptorsNeeded) {
        struct rlimit raised = files;
        raised.rlim_cur = files.rlim_max == RLIM_INFINITY || files.rlim_max >= kDescriptorsNeeded
                              ? kDescriptorsNeeded
                              : files.rlim_max;
        // When the kernel refuses, files keeps the old values, so the result and *limit describe
        // what is really in force.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    *limit = files.rlim_cur;
    return files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= kDescriptorsNeeded;
}

}  // namespace

bool StartProgram(std::string_view programName) {
    signal(SIGXFSZ, SIG_IGN);
    uint64_t limit = 0;
    if (!EnoughDescriptors(&limit)) {
        // A string_view need not end in a zero byte, which %s relies on, hence the copy.
        std::string name(programName);
        std::fprintf(stderr,
                     "%s: too few file descriptors: at most %llu may be open, the handset "
                     "needs %llu\n",
                     name.c_str(), static_cast<unsigned long long>(limit),
                     static_cast<unsigned long long>(kDescriptorsNeeded));
        return false;
    }
    return true;
}

std::string_view BuildVersion() {
    return BELLTIDE_VERSION;
}

bool AnswerVersionRequest(std::string_view programName, std::string_view commandLine) {
    if (commandLine != "--version") return false;
    const std::string line =
        std::string(programName) + " (Belltide) " + std::string(BuildVersion()) + "\n";
    std::fputs(line.c_str(), stdout);
    return true;
}

}  // namespace handset
