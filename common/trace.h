// The diagnostic trace: one line "[date time]message" appended to a text file beside the
// program. It is built in but switched off unless the build defines BELLTIDE_TRACE (CMake
// option BELLTIDE_TRACE); switched off, Write returns at once and no file is ever created.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/kernel/clocks.h"

namespace belltide {

inline constexpr size_t kTraceSizeLimit = 128000;  // a longer file is emptied first
inline constexpr const char* kEngineTraceName = "Tickwork3_log.txt";
inline constexpr const char* kSwitcherTraceName = "BelltideUtil_log.txt";

// Whether this build writes the trace.
bool TraceBuiltIn();

class TraceLog {
  public:
    // `locked`: the engine's case, whose worker and loader threads may trace at once; the
    // lock keeps one line at a time in the file. The switcher has one thread and no lock.
    // Lines are stamped with the local time of `clock`, which outlives the trace.
    TraceLog(std::string devicePath, bool locked,
             const handset::WallClock& clock = handset::HandsetWallClock())
        : path_(std::move(devicePath)), locked_(locked), clock_(clock) {}

    // printf conventions; %s takes UTF-8 text. The file is UTF-8.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::string& path() const { return path_; }

  private:
    void AppendLine(const std::string& message);

    std::string path_;
    [[maybe_unused]] bool locked_;  // read only where the trace is built in
    const handset::WallClock& clock_;
    std::mutex lock_;
};

}  // namespace belltide
