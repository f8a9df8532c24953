#include "BelltideUtil/still_scheduled.h"

#include "common/engine_list.h"
#include "common/occurrence.h"
#include "common/trace.h"
#include "platform/kernel/utf16.h"

namespace belltide_util {

namespace {

// A copy: the list hands each entry out taken apart from its record.
std::optional<belltide::EngineItem> FindById(const belltide::EngineList& list, uint32_t id) {
    for (belltide::EngineItem entry : list.entries()) {
        if (entry.id == id) return entry;
    }
    return std::nullopt;
}

// The event file holds T to the millisecond: a moment within that millisecond is T.
bool WithinMillisecondOf(handset::FILETIME moment, handset::FILETIME t) {
    return !(moment < t) && moment.ticks - t.ticks < handset::kTicksPerMillisecond;
}

// Why the schedule's entry no longer fires at T; nullptr when it does. A postponed firing at T
// counts, as it does for the engine's search.
const char* WhyNotDue(const std::optional<belltide::EngineItem>& entry, handset::FILETIME t) {
    if (!entry) return "no longer in the schedule";
    if (entry->enabled == 0) return "switched off";
    const handset::FILETIME justBefore{t.ticks - 1};
    if (!WithinMillisecondOf(entry->snoozeTime, t) &&
        !WithinMillisecondOf(belltide::NextOccurrence(*entry, justBefore), t)) {
        return "no longer due then";
    }
    return nullptr;
}

}  // namespace

std::vector<std::optional<std::string>> StillScheduledProfiles(
    const std::string& schedulePath, handset::FILETIME t, const std::deque<ProfileEntry>& queue,
    belltide::TraceLog& trace) {
    std::vector<std::optional<std::string>> profiles;
    belltide::EngineList list(schedulePath);
    belltide::LoadOutcome outcome = belltide::LoadOutcome::Missing;
    list.Load(&outcome);
    if (outcome == belltide::LoadOutcome::Unreadable) {
        trace.Write("Schedule %s unreadable, applying the event as armed", schedulePath.c_str());
        for (const ProfileEntry& armed : queue) profiles.push_back(armed.profileName);
        return profiles;
    }
    for (const ProfileEntry& armed : queue) {
        const std::optional<belltide::EngineItem> entry = FindById(list, armed.fields.id);
        if (const char* why = WhyNotDue(entry, t)) {
            trace.Write("Entry %u not applied: %s", static_cast<unsigned>(armed.fields.id), why);
            profiles.push_back(std::nullopt);
            continue;
        }
        // The profile the schedule holds now, when the switcher can take it as a name.
        if (!entry->payload.empty() && entry->payload.size() <= kMaxPayloadBytes) {
            profiles.push_back(handset::Utf16LeToUtf8(entry->payload.data(), entry->payload.size(),
                                                      handset::Utf16End::FirstZero));
        } else {
            profiles.push_back(armed.profileName);
        }
    }
    return profiles;
}

}  // namespace belltide_util
