// The phone's profile utility (\Windows\autoprof.exe, "-s NAME") and the switches it applies.
//
// A program that may start the utility more than once for one switch (started again after a
// kill, after its own start was lost, after a power cut) names the switch in the utility's
// environment; the utility applies a named switch only when it comes after the last one applied
// in the same scope, and records it in the same commit as the profile, so a switch is applied
// exactly once however often it is asked for. The record is a string value of the profiles key,
// "Switched " + scope, holding the switch's key text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell/sound_profiles.h"

namespace handset {

inline constexpr const char* kProfilesKey = kSoundProfilesKey;
inline constexpr const char* kPendingHistoryValue = "PendingHistoryLine";
inline constexpr const char* kProfileSwitchVariable = "HANDSET_PROFILE_SWITCH";
// Set (to "1") beside it for a switch its caller catches up, found owed because its moment had
// come: the utility applies it only while the clock is still at or after the moment.
inline constexpr const char* kProfileSwitchCaughtUpVariable = "HANDSET_PROFILE_SWITCH_CAUGHT_UP";

// One switch of a scope (a caller's own name, e.g. its folder): the `index`-th of the `count`
// profiles applied for one `moment`. Keys of a scope are ordered by moment, then index.
struct ProfileSwitchKey {
    uint64_t moment = 0;
    uint32_t index = 0;
    uint32_t count = 1;
    std::string scope;
};

// "MOMENT INDEX COUNT SCOPE", the environment variable's value and the record's text.
std::string FormatProfileSwitchKey(const ProfileSwitchKey& key);
[[nodiscard]] bool ParseProfileSwitchKey(std::string_view text, ProfileSwitchKey* key);
// "HANDSET_PROFILE_SWITCH=<key>", for the utility's start.
std::string ProfileSwitchVariable(const ProfileSwitchKey& key);

// Whether `key` is the switch `applied` records or one before it.
[[nodiscard]] bool AppliedAlready(const ProfileSwitchKey& key, const ProfileSwitchKey& applied);
// Whether every switch of `applied`'s moment has been applied.
[[nodiscard]] inline bool MomentComplete(const ProfileSwitchKey& applied) {
    return applied.index + 1 >= applied.count;
}

std::string AppliedSwitchValueName(std::string_view scope);
// The last switch applied in `scope`; false (last error set) when there is no readable record.
[[nodiscard]] bool ReadAppliedSwitch(std::string_view scope, ProfileSwitchKey* applied);
// Forgets the scope's record: its moment may come again (the clock was set back over it).
[[nodiscard]] bool ForgetAppliedSwitch(std::string_view scope);

}  // namespace handset
