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
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < kDescriptorsNeeded) {
        struct rlimit raised = files;
        raised.rlim_cur = files.rlim_max == RLIM_INFINITY || files.rlim_max >= kDescriptorsNeeded
                              ? kDescriptorsNeeded
                              : files.rlim_max;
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

}  // namespace handset
