/*
 * Keeps one line on disk, a moment's ticks and the host time it was recorded at, so a later run
 * can tell whether that moment was recorded just before.
 */
#include "BelltideUtil/last_switch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/kernel/files.h"

namespace belltide_util {

namespace {

int64_t HostSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool AppliedMomentsAgo(const std::string& programFolder, handset::FILETIME t) {
    std::string text;
    if (!handset::ReadWholeFile(programFolder + kLastSwitchName, &text)) return false;
    unsigned long long ticks = 0;
    long long at = 0;
    if (std::sscanf(text.c_str(), "%llu %lld", &ticks, &at) != 2) return false;
    // Negative when the host clock was set back since; such a record does not count.
    int64_t age = HostSeconds() - at;
    return ticks == t.ticks && age >= 0 && age < kSameFiringSeconds;
}

void RecordApplying(const std::string& programFolder, handset::FILETIME t) {
    // Two numbers of at most 20 characters, a space, the newline and the terminator take 43 bytes.
    char line[64];
    std::snprintf(line, sizeof line, "%llu %lld\n", static_cast<unsigned long long>(t.ticks),
                  static_cast<long long>(HostSeconds()));
    handset::WriteWholeFile(programFolder + kLastSwitchName, line);
}

}  // namespace belltide_util
