#include "platform/kernel/timezone.h"

#include <absl/time/internal/cctz/include/cctz/civil_time.h>
#include <absl/time/internal/cctz/include/cctz/time_zone.h>

#include <chrono>

#include "platform/kernel/calendar.h"

namespace handset {

namespace {

// The zone library's own layer, without the rest of Abseil: one shared library to load.
namespace cctz = absl::time_internal::cctz;
using Seconds = cctz::time_point<cctz::seconds>;

constexpr int64_t kUnixEpochTicks = kUnixEpochDay * static_cast<int64_t>(kTicksPerDay);
constexpr int64_t kSecondTicks = static_cast<int64_t>(kTicksPerSecond);
const cctz::civil_second kTickEpoch(kMinYear, 1, 1, 0, 0, 0);

bool IsNamePartChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '+' || c == '-';
}

// A fixed zone's offset, or the database's rules for a named one (UTC when it lacks them).
bool LoadRules(const ZoneRef& zone, cctz::time_zone* rules) {
    if (zone.name.empty()) {
        *rules = cctz::fixed_time_zone(cctz::seconds(zone.fixedMinutes * 60));
        return true;
    }
    if (!IsZoneNameWellFormed(zone.name)) {
        *rules = cctz::utc_time_zone();
        return false;
    }
    if (cctz::load_time_zone(zone.name, rules)) return true;
    *rules = cctz::utc_time_zone();
    return false;
}

// Whole seconds since 1970 (rounded down); the tick remainder is the callers' to carry.
Seconds ToSeconds(FILETIME utc) {
    const int64_t ticks = static_cast<int64_t>(utc.ticks) - kUnixEpochTicks;
    int64_t seconds = ticks / kSecondTicks;
    if (ticks % kSecondTicks < 0) --seconds;
    return Seconds(cctz::seconds(seconds));
}

FILETIME FromSeconds(Seconds t) {
    const int64_t ticks = t.time_since_epoch().count() * kSecondTicks + kUnixEpochTicks;
    return FILETIME{static_cast<uint64_t>(ticks < 0 ? 0 : ticks)};
}

cctz::civil_second ToCivil(FILETIME local) {
    return kTickEpoch + static_cast<int64_t>(local.ticks / kTicksPerSecond);
}

FILETIME FromCivil(const cctz::civil_second& civil) {
    return FILETIME{static_cast<uint64_t>(civil - kTickEpoch) * kTicksPerSecond};
}

// The last offset change at or before `utc`, and where the wall clock jumped.
bool LastChange(const cctz::time_zone& rules, FILETIME utc,
                cctz::time_zone::civil_transition* change, FILETIME* at) {
    // The search looks strictly before its argument: ask a second later, step back if needed.
    if (!rules.prev_transition(ToSeconds(utc) + cctz::seconds(1), change)) return false;
    *at = FromSeconds(rules.lookup(change->to).trans);
    if (*at <= utc) return true;
    if (!rules.prev_transition(ToSeconds(*at), change)) return false;
    *at = FromSeconds(rules.lookup(change->to).trans);
    return *at <= utc;
}

}  // namespace

bool IsZoneNameWellFormed(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part) {
            if (!IsNamePartChar(c)) return false;
        }
        start = end + 1;
    }
    return true;
}

bool ZoneKnown(const std::string& name) {
    cctz::time_zone rules;
    return !name.empty() && LoadRules(ZoneRef{name, 0}, &rules);
}

bool ZoneUtcToLocal(const ZoneRef& zone, FILETIME utc, FILETIME* local, ZoneFacts* facts) {
    cctz::time_zone rules;
    const bool known = LoadRules(zone, &rules);
    const cctz::time_zone::absolute_lookup info = rules.lookup(ToSeconds(utc));
    const int64_t ticks = static_cast<int64_t>(utc.ticks) + info.offset * kSecondTicks;
    *local = FILETIME{static_cast<uint64_t>(ticks < 0 ? 0 : ticks)};
    if (facts != nullptr) {
        facts->offsetMinutes = info.offset / 60;
        facts->dst = info.is_dst;
    }
    return known;
}

bool ZoneLocalToUtc(const ZoneRef& zone, FILETIME local, FILETIME* utc) {
    cctz::time_zone rules;
    const bool known = LoadRules(zone, &rules);
    const cctz::time_zone::civil_lookup info = rules.lookup(ToCivil(local));
    if (info.kind == cctz::time_zone::civil_lookup::SKIPPED) {
        *utc = FromSeconds(info.trans);  // the gap's moments all arrive at the transition
    } else {
        *utc = FILETIME{FromSeconds(info.pre).ticks + local.ticks % kTicksPerSecond};
    }
    return known;
}

bool ZoneNextTransition(const ZoneRef& zone, FILETIME utc, FILETIME* transition) {
    cctz::time_zone rules;
    if (zone.name.empty() || !LoadRules(zone, &rules)) return false;
    cctz::time_zone::civil_transition change;
    if (!rules.next_transition(ToSeconds(utc), &change)) return false;
    *transition = FromSeconds(rules.lookup(change.to).trans);
    return true;
}

bool ZoneLastTransition(const ZoneRef& zone, FILETIME utc, FILETIME* transition) {
    cctz::time_zone rules;
    if (zone.name.empty() || !LoadRules(zone, &rules)) return false;
    cctz::time_zone::civil_transition change;
    return LastChange(rules, utc, &change, transition);
}

FILETIME ZoneLocalReached(const ZoneRef& zone, FILETIME utc) {
    FILETIME local;
    ZoneUtcToLocal(zone, utc, &local);
    cctz::time_zone rules;
    if (zone.name.empty() || !LoadRules(zone, &rules)) return local;
    cctz::time_zone::civil_transition change;
    FILETIME at;
    if (!LastChange(rules, utc, &change, &at)) return local;
    // Clocks went back from `from` to `to`: until local time reaches `from` again, every moment
    // before `from` has already been shown once.
    if (change.to < change.from) {
        const FILETIME endOfFirstRun{FromCivil(change.from).ticks - 1};
        if (local < endOfFirstRun) return endOfFirstRun;
    }
    return local;
}

}  // namespace handset
