#include "TickworkLib/last_switch.h"

#include "platform/kernel/state_lock.h"
#include "platform/registry/registry.h"

namespace tickwork {

bool ReadLastSwitch(const std::string& folder, handset::ProfileSwitchKey* applied) {
    return handset::ReadAppliedSwitch(folder, applied);
}

bool MomentApplied(bool have, const handset::ProfileSwitchKey& applied, handset::FILETIME t) {
    if (!have) return false;
    return t.ticks < applied.moment ||
           (t.ticks == applied.moment && handset::MomentComplete(applied));
}

namespace {

// Written without waiting for the disk: a record a power cut takes back is only written again.
void WriteLastSwitch(const std::string& folder, const handset::ProfileSwitchKey& key) {
    handset::HKEY profiles = 0;
    if (handset::RegCreateKey(handset::HKEY_CURRENT_USER, handset::kProfilesKey, &profiles) !=
        handset::kErrorSuccess) {
        return;
    }
    // A record that cannot be written stays as it was: nothing here could do better.
    (void)handset::RegWriteString(profiles, handset::AppliedSwitchValueName(folder),
                                  handset::FormatProfileSwitchKey(key));
    handset::RegCloseKey(profiles);
}

}  // namespace

void LowerLastSwitchTo(const std::string& folder, handset::FILETIME now) {
    handset::ProfileSwitchKey applied;
    if (!ReadLastSwitch(folder, &applied) || !(now.ticks < applied.moment)) return;
    // Lowered under the profile utility's lock: a named switch it applies reads the clock
    // under it, so a switch found due before the clock was set back is never applied after
    // this lowering.
    handset::StateLock lock("profile");
    if (!ReadLastSwitch(folder, &applied) || !(now.ticks < applied.moment)) return;
    // After a power cut the record may say the moment was applied after all, and a moment the
    // clock came to again is then not applied twice.
    WriteLastSwitch(folder, {now.ticks, 0, 1, folder});
}

void PassOverSwitch(const std::string& folder, const handset::ProfileSwitchKey& key) {
    handset::ProfileSwitchKey applied;
    if (ReadLastSwitch(folder, &applied) && handset::AppliedAlready(key, applied)) return;
    WriteLastSwitch(folder, key);
}

}  // namespace tickwork
