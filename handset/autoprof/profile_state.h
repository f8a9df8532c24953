// The handset's active sound profile and its history, shared by the profile utility (which
// writes them) and the handset command (which shows them).
//
// The active profile is the string value "ActiveProfile" of
// HKEY_CURRENT_USER\ControlPanel\Profiles. The history is ".handset/profile-history", one
// line a switch: the moment in handset local time ("YYYY-MM-DD HH:MM:SS.mmm"), a tab, and
// the name with backslash, tab, newline and carriage return escaped (\\ \t \n \r), so any
// name survives exactly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/shell/profile_switch.h"
#include "platform/shell/sound_profiles.h"

namespace handset {

struct ProfileSwitch {
    std::string at;       // "YYYY-MM-DD HH:MM:SS.mmm"
    std::string profile;  // exactly as it was set
};

// False (last error set) when the registry cannot be read or holds no active profile.
bool ReadActiveProfile(std::string* name);
// Makes `name` the active profile on the disk. With a history line, the line is kept beside it
// in the same commit ("PendingHistoryLine"), so that a switch is never on the disk without the
// line that records it: AppendProfileSwitch appends it and lets it go, and should anything
// stop the switch in between, FinishProfileSwitch appends it later. With a key, the same commit
// records the switch as its scope's last applied one.
bool WriteActiveProfile(std::string_view name, std::string_view historyLine = {},
                        const ProfileSwitchKey* key = nullptr);

// The history's line of a switch to `name` at `at`, with its line break.
std::string HistoryLine(FILETIME at, std::string_view name);
// Appends the line in a single write and puts it on the disk (a history file made now has its
// name put on the disk too), then lets the pending line go.
bool AppendProfileSwitch(std::string_view line);
// Gives a switch whose line never reached the history its line, once: torn text a cut left at
// the history's end goes first. The caller holds the "profile" state lock.
bool FinishProfileSwitch();
// Every whole, well-formed line in file order; a missing file is an empty history. Lines that
// cannot be read (a torn last line, text that is no history line) are counted in *skipped.
bool ReadProfileHistory(std::vector<ProfileSwitch>* history, size_t* skipped);

std::string EscapeHistoryName(std::string_view name);
bool UnescapeHistoryName(std::string_view escaped, std::string* name);

}  // namespace handset
