#include "platform/notify/zone_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

#include "platform/kernel/atomic_file_writer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/timezone.h"

namespace handset::notify {

namespace {

// Which clock setting the record belongs to, and the last transition raised under it.
struct ZoneSeen {
    long long setUtc = 0;
    long long transition = 0;
};

bool ReadZoneSeen(ZoneSeen* seen) {
    const int fd = OpenStateFile(kZoneSeenFile, O_RDONLY);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "r");
    if (f == nullptr) {
        if (fd >= 0) close(fd);
        return false;
    }
    const bool ok =
        std::fscanf(f, "set %lld transition %lld", &seen->setUtc, &seen->transition) == 2;
    std::fclose(f);
    return ok;
}

// Only the one service of the handset writes the record; a torn write is a missed record at
// worst, which costs one extra time-change event, never a lost one, so it waits for no disk.
void WriteZoneSeen(const ZoneSeen& seen) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, "set %lld\ntransition %lld\n", seen.setUtc,
                                seen.transition);
    AtomicFileWriter writer;
    if (writer.BeginState(kZoneSeenFile) && writer.Write(text, static_cast<size_t>(n))) {
        (void)writer.Commit(Flush::Skip);  // unwritten: one extra time-change event at worst
    }
}

ZoneRef CurrentZone(ClockSettings* settings) {
    ReadClockSettings(settings);
    return ZoneOf(*settings);
}

}  // namespace

ServiceNow ReadServiceNow(const WallClock& clock) {
    ServiceNow now;
    now.utc = clock.UtcNow();
    now.localReached = clock.LocalReached();
    return now;
}

uint64_t TicksUntilLocalStart(const ServiceNow& now, FILETIME start) {
    if (start <= now.localReached) return 0;
    ClockSettings settings;
    FILETIME due;
    ZoneLocalToUtc(CurrentZone(&settings), start, &due);
    return due <= now.utc ? 0 : due.ticks - now.utc.ticks;
}

uint64_t TicksUntilNextTransition(const ServiceNow& now) {
    ClockSettings settings;
    FILETIME next;
    if (!ZoneNextTransition(CurrentZone(&settings), now.utc, &next) || next <= now.utc) {
        return std::numeric_limits<uint64_t>::max();
    }
    return next.ticks - now.utc.ticks;
}

bool TakePassedTransition(const ServiceNow& now) {
    ClockSettings settings;
    FILETIME last;
    if (!ZoneLastTransition(CurrentZone(&settings), now.utc, &last)) return false;
    ZoneSeen seen;
    const bool recorded = ReadZoneSeen(&seen) && seen.setUtc == settings.setUtcTicks;
    // Transitions before the clock was set belong to that setting's past: the setting itself
    // raised the time-change event.
    long long since = settings.setUtcTicks;
    if (recorded && seen.transition > since) since = seen.transition;
    const long long at = static_cast<long long>(last.ticks);
    if (at <= since) return false;
    WriteZoneSeen(ZoneSeen{settings.setUtcTicks, at});
    return true;
}

}  // namespace handset::notify
