#include "TickworkLib/last_switch.h"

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

void LowerLastSwitchTo(const std::string& folder, handset::FILETIME now) {
    handset::ProfileSwitchKey applied;
    if (!ReadLastSwitch(folder, &applied) || !(now.ticks < applied.moment)) return;
    const handset::ProfileSwitchKey lowered{now.ticks, 0, 1, folder};
    handset::HKEY key = 0;
    if (handset::RegOpenKey(handset::HKEY_CURRENT_USER, handset::kProfilesKey, &key) !=
        handset::kErrorSuccess) {
        return;
    }
    // Not waited for: after a power cut the record may say the moment was applied after all,
    // and a moment the clock came to again is then not applied twice.
    handset::RegWriteString(key, handset::AppliedSwitchValueName(folder),
                            handset::FormatProfileSwitchKey(lowered));
    handset::RegCloseKey(key);
}

void PassOverSwitch(const std::string& folder, const handset::ProfileSwitchKey& key) {
    handset::ProfileSwitchKey applied;
    if (ReadLastSwitch(folder, &applied) && handset::AppliedAlready(key, applied)) return;
    handset::HKEY profiles = 0;
    if (handset::RegCreateKey(handset::HKEY_CURRENT_USER, handset::kProfilesKey, &profiles) !=
        handset::kErrorSuccess) {
        return;
    }
    // Not waited for: after a power cut the switch is only passed over again.
    handset::RegWriteString(profiles, handset::AppliedSwitchValueName(folder),
                            handset::FormatProfileSwitchKey(key));
    handset::RegCloseKey(profiles);
}

}  // namespace tickwork
