// The phone's sound profiles an entry can switch to, as HKEY_CURRENT_USER\ControlPanel\Profiles
// holds them: each profile's key name (what a schedule record stores and the profile utility
// is given) and the name the user sees, in the order of their "Order" values. The
// application's catalogue and the handset's schedule command offer exactly these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace belltide {

inline constexpr std::string_view kProfilesKey = "ControlPanel\\Profiles";
inline constexpr size_t kMaxProfileName = 259;        // UTF-16 units of a key name
inline constexpr size_t kMaxStoredProfileName = 129;  // what a schedule record holds back
inline constexpr uint32_t kDisplayNameBytes = 260;    // 129 characters and the terminator

// The profile order of the phone's settings: the registry's sort, which is not stable.
// Exposed so the order of equal values can be checked on its own.
struct OrderedProfile {
    uint32_t order = 0;
    std::string name;
    std::string displayName;
};
void SortByOrder(std::vector<OrderedProfile>* profiles);

// The offered profiles in the settings' order: a profile marked "AutoOnly", one without a
// readable display name and one whose name a record could not keep are left out. False when
// the profiles key is missing, unreadable or has no subkeys (the last error says which); true
// (possibly with no profiles) otherwise.
bool ReadOfferedProfiles(std::vector<OrderedProfile>* profiles);

}  // namespace belltide
