#include "platform/kernel/timezone.h"

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

namespace handset {

namespace {

constexpr int64_t kUnixEpochTicks = 116444736000000000LL;  // 1970-01-01 in 1601 ticks
constexpr int64_t kSecondTicks = static_cast<int64_t>(kTicksPerSecond);
const absl::CivilSecond kTickEpoch(1601, 1, 1, 0, 0, 0);

bool IsNamePartChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '+' || c == '-';
}

// Seconds east of UTC for a fixed zone, or the database's rules for a named one.
bool LoadRules(const ZoneRef& zone, absl::TimeZone* rules) {
    if (zone.name.empty()) {
        *rules = absl::FixedTimeZone(zone.fixedMinutes * 60);
        return true;
    }
    if (!IsZoneNameWellFormed(zone.name)) {
        *rules = absl::UTCTimeZone();
        return false;
    }
    return absl::LoadTimeZone(zone.name, rules);  // UTC when it fails
}

absl::Time ToTime(FILETIME utc) {
    const int64_t ticks = static_cast<int64_t>(utc.ticks) - kUnixEpochTicks;
    int64_t seconds = ticks / kSecondTicks;
    int64_t rest = ticks % kSecondTicks;
    if (rest < 0) {
        rest += kSecondTicks;
        --seconds;
    }
    return absl::FromUnixSeconds(seconds) + absl::Nanoseconds(rest * 100);
}

FILETIME FromTime(absl::Time t) {
    const int64_t ticks = absl::ToUnixNanos(t) / 100 + kUnixEpochTicks;
    return FILETIME{static_cast<uint64_t>(ticks < 0 ? 0 : ticks)};
}

// Whole seconds only; the tick remainder is carried by the callers.
absl::CivilSecond ToCivil(FILETIME local) {
    return kTickEpoch + static_cast<int64_t>(local.ticks / kTicksPerSecond);
}

FILETIME FromCivil(absl::CivilSecond civil) {
    return FILETIME{static_cast<uint64_t>(civil - kTickEpoch) * kTicksPerSecond};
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
    absl::TimeZone rules;
    return LoadRules(ZoneRef{name, 0}, &rules) && !name.empty();
}

bool ZoneUtcToLocal(const ZoneRef& zone, FILETIME utc, FILETIME* local, ZoneFacts* facts) {
    absl::TimeZone rules;
    const bool known = LoadRules(zone, &rules);
    const absl::TimeZone::CivilInfo info = rules.At(ToTime(utc));
    const int64_t ticks = static_cast<int64_t>(utc.ticks) + info.offset * kSecondTicks;
    *local = FILETIME{static_cast<uint64_t>(ticks < 0 ? 0 : ticks)};
    if (facts != nullptr) {
        facts->offsetMinutes = info.offset / 60;
        facts->dst = info.is_dst;
    }
    return known;
}

bool ZoneLocalToUtc(const ZoneRef& zone, FILETIME local, FILETIME* utc) {
    absl::TimeZone rules;
    const bool known = LoadRules(zone, &rules);
    const absl::TimeZone::TimeInfo info = rules.At(ToCivil(local));
    const uint64_t subsecond = local.ticks % kTicksPerSecond;
    switch (info.kind) {
        case absl::TimeZone::TimeInfo::SKIPPED:
            *utc = FromTime(info.trans);  // the gap's moments all arrive at the transition
            break;
        case absl::TimeZone::TimeInfo::REPEATED:
        case absl::TimeZone::TimeInfo::UNIQUE:
            *utc = FILETIME{FromTime(info.pre).ticks + subsecond};
            break;
    }
    return known;
}

bool ZoneNextTransition(const ZoneRef& zone, FILETIME utc, FILETIME* transition) {
    absl::TimeZone rules;
    if (!LoadRules(zone, &rules) || zone.name.empty()) return false;
    absl::TimeZone::CivilTransition change;
    if (!rules.NextTransition(ToTime(utc), &change)) return false;
    *transition = FromTime(rules.At(change.to).trans);
    return true;
}

namespace {

// The last offset change at or before `utc`. The library looks strictly before whole
// seconds, so ask a second later and step back when that found one still ahead.
bool LastChange(const absl::TimeZone& rules, FILETIME utc,
                absl::TimeZone::CivilTransition* change, FILETIME* at) {
    if (!rules.PrevTransition(ToTime(utc) + absl::Seconds(1), change)) return false;
    *at = FromTime(rules.At(change->to).trans);
    if (*at <= utc) return true;
    if (!rules.PrevTransition(ToTime(*at), change)) return false;
    *at = FromTime(rules.At(change->to).trans);
    return *at <= utc;
}

}  // namespace

bool ZoneLastTransition(const ZoneRef& zone, FILETIME utc, FILETIME* transition) {
    absl::TimeZone rules;
    if (!LoadRules(zone, &rules) || zone.name.empty()) return false;
    absl::TimeZone::CivilTransition change;
    return LastChange(rules, utc, &change, transition);
}

FILETIME ZoneLocalReached(const ZoneRef& zone, FILETIME utc) {
    FILETIME local;
    ZoneUtcToLocal(zone, utc, &local);
    absl::TimeZone rules;
    if (!LoadRules(zone, &rules) || zone.name.empty()) return local;
    absl::TimeZone::CivilTransition change;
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
