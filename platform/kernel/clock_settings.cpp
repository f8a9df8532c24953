// The handset's clock settings as read from ".handset/clock", parsed once per version of the
// file.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/kept_object.h"
#include "platform/kernel/state_files.h"

namespace handset {

namespace {

int32_t HostZoneMinutes() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return static_cast<int32_t>(local.tm_gmtoff / 60);
}

// The clock file holds one "key value" line each: offset, zone, and for named zones name;
// set is the handset's UTC when the settings were written; rate, anchor and hold only for a
// clock that runs faster than the host's; announce the stamp of the change owed the
// time-change event.
bool ParseClockFile(const std::string& text, ClockSettings* settings) {
    bool haveOffset = false, haveZone = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        char key[16], value[80];
        if (std::sscanf(line.c_str(), "%15s %79s", key, value) != 2) continue;
        const std::string_view k(key);
        char* tail = nullptr;
        if (k == "offset") {
            settings->offsetTicks = std::strtoll(value, &tail, 10);
            haveOffset = *tail == '\0';
        } else if (k == "zone") {
            settings->zoneMinutes = static_cast<int32_t>(std::strtol(value, &tail, 10));
            haveZone = *tail == '\0';
        } else if (k == "name") {
            settings->zoneName = value;
        } else if (k == "set") {
            settings->setUtcTicks = std::strtoll(value, &tail, 10);
        } else if (k == "announce") {
            settings->announcedUtcTicks = std::strtoll(value, &tail, 10);
        } else if (k == "rate") {
            const unsigned long rate = std::strtoul(value, &tail, 10);
            // A rate no writer makes is the host's pace.
            settings->rate = *tail == '\0' && rate >= 1 && rate <= kMaxClockRate
                                 ? static_cast<uint32_t>(rate)
                                 : 1;
        } else if (k == "anchor") {
            settings->rateAnchorTicks = std::strtoll(value, &tail, 10);
        } else if (k == "hold") {
            settings->holdUtcTicks = std::strtoll(value, &tail, 10);
        }
    }
    return haveOffset && haveZone;
}

// What tells one version of the clock file from another: it is replaced whole (a new inode),
// and a file written in place changes its size or its times.
struct ClockFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};
};

bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const ClockFileStamp& a, const ClockFileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
}

ClockFileStamp StampOf(const struct stat& info) {
    return ClockFileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// The settings last parsed, with the file they came from: the clock is read on every call
// for the time, and the file only changes when someone sets the clock.
//
// File times advance in coarse steps, so a file rewritten in place within one step keeps its
// times. The stamp only tells versions apart once the file is older than that step when it
// is read; until then (settled false) every call reads the file again.
struct ClockCache {
    std::mutex mutex;
    std::string path;
    ClockFileStamp stamp;
    bool settled = false;
    ClockSettings settings;
};

// Far longer than one step of the file times (a scheduler tick).
constexpr int64_t kFileTimeStepNs = 50'000'000;

bool OlderThanOneFileTimeStep(const timespec& modified) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age = (static_cast<int64_t>(now.tv_sec) - modified.tv_sec) * 1'000'000'000 +
                        (now.tv_nsec - modified.tv_nsec);
    return age > kFileTimeStepNs;
}

ClockCache& TheClockCache() {
    static ClockCache* cache = MakeKeptObject<ClockCache>();  // exit handlers read the clock
    return *cache;
}

bool CachedClockSettings(const std::string& path, const ClockFileStamp& stamp,
                         ClockSettings* settings) {
    ClockCache& cache = TheClockCache();
    std::lock_guard<std::mutex> hold(cache.mutex);
    if (!cache.settled || cache.path != path || !(cache.stamp == stamp)) return false;
    *settings = cache.settings;
    return true;
}

void RememberClockSettings(const std::string& path, const ClockFileStamp& stamp,
                           const ClockSettings& settings) {
    ClockCache& cache = TheClockCache();
    std::lock_guard<std::mutex> hold(cache.mutex);
    cache.path = path;
    cache.stamp = stamp;
    cache.settled =
        OlderThanOneFileTimeStep(stamp.modified) && OlderThanOneFileTimeStep(stamp.changed);
    cache.settings = settings;
}

// Reads and parses the open clock file; false when it is not a clock file.
bool ParseClockFd(int fd, int32_t hostZoneMinutes, ClockSettings* settings) {
    char buffer[512];
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = read(fd, buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ClockSettings read;
    read.zoneMinutes = hostZoneMinutes;
    if (!ParseClockFile(std::string(buffer, got), &read)) return false;
    read.zoneMissing = !read.zoneName.empty() && !ZoneKnown(read.zoneName);
    *settings = read;
    return true;
}

}  // namespace

bool ReadClockSettings(ClockSettings* settings) {
    *settings = ClockSettings{};
    // The settings are read on every call for the time: the file's stamp, taken in the held
    // state folder without following a link, tells whether the cached settings still hold.
    const auto state = HoldStateFolder();
    struct stat info;
    if (!state || fstatat(state->fd, "clock", &info, AT_SYMLINK_NOFOLLOW) != 0) {
        settings->zoneMinutes = HostZoneMinutes();
        return false;
    }
    const std::string path = StateFileHostPath("clock");
    if (CachedClockSettings(path, StampOf(info), settings)) return true;
    settings->zoneMinutes = HostZoneMinutes();
    // A link, a FIFO or a folder at the clock's name is refused: no clock file, host time.
    const int fd = OpenStateFile("clock", O_RDONLY);
    if (fd < 0) return false;
    // The stamp of what is read, which may be newer than the one just compared.
    const bool parsed = fstat(fd, &info) == 0 && ParseClockFd(fd, settings->zoneMinutes, settings);
    close(fd);
    if (parsed) RememberClockSettings(path, StampOf(info), *settings);
    return parsed;
}

}  // namespace handset
