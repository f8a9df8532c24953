#include "TickworkLib/engine_probe.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/files.h"
#include "platform/kernel/thread.h"

namespace tickwork {

namespace {

void AppendLine(const std::string& path, const std::string& line) {
    handset::File file;
    if (file.Open(path, handset::FileAccess::Write, handset::FileDisposition::Append)) {
        (void)file.Write(line.data(), line.size());  // a lost line shows in the test reading them
    }
}

uint32_t HoldMilliseconds(const std::string& holdPath) {
    std::string text;
    if (!handset::ReadWholeFile(holdPath, &text)) return 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    return value > 0 ? static_cast<uint32_t>(value) : 60'000;
}

}  // namespace

void ProbeRunBegins(const EnginePaths& paths) {
    handset::File marker;
    if (!marker.Open(paths.folder + "probe.marker", handset::FileAccess::Write,
                     handset::FileDisposition::CreateNew)) {
        AppendLine(paths.folder + "probe_overlap.log", std::to_string(getpid()) + "\n");
    }
    AppendLine(paths.folder + "probe_runs.log", std::to_string(getpid()) + "\n");
}

void ProbeInsideRun(const EnginePaths& paths) {
    uint32_t hold = HoldMilliseconds(paths.folder + "probe_hold");
    if (hold == 0) return;
    // Unwritten, the test waiting for it sees no hold and fails on that.
    (void)handset::WriteWholeFile(paths.folder + "probe_holding", std::to_string(getpid()));
    handset::Sleep(hold);
}

void ProbeRunEnds(const EnginePaths& paths) {
    // A marker left shows as an overlap of the next run, which the tests would see.
    (void)handset::DeleteFile(paths.folder + "probe.marker");
}

}  // namespace tickwork
