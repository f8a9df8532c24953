#include "TickworkLib/last_switch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/kernel/files.h"

namespace tickwork {

namespace {

int64_t HostSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool ReadLastSwitch(const std::string& folder, uint64_t* ticks, int64_t* hostSeconds) {
    std::string text;
    if (!handset::ReadWholeFile(folder + kLastSwitchName, &text)) return false;
    unsigned long long t = 0;
    long long at = 0;
    if (std::sscanf(text.c_str(), "%llu %lld", &t, &at) != 2) return false;
    *ticks = t;
    *hostSeconds = at;
    return true;
}

bool AppliedMomentsAgo(const std::string& programFolder, handset::FILETIME t) {
    uint64_t ticks = 0;
    int64_t at = 0;
    if (!ReadLastSwitch(programFolder, &ticks, &at)) return false;
    int64_t age = HostSeconds() - at;
    return ticks == t.ticks && age >= 0 && age < kSameFiringSeconds;
}

bool RecordApplying(const std::string& programFolder, handset::FILETIME t) {
    char line[64];
    std::snprintf(line, sizeof line, "%llu %lld\n", static_cast<unsigned long long>(t.ticks),
                  static_cast<long long>(HostSeconds()));
    // The record guards a minute of host time, which a power cut and boot outlast; the
    // profile utility waits for it, so it does not wait for the disk.
    return handset::WriteWholeFile(programFolder + kLastSwitchName, line, handset::Flush::Skip);
}

}  // namespace tickwork
