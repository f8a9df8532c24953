/*
 * Converts a profile switch's key to text and back, orders the switches of a scope, and reads or
 * deletes the record of the last one applied. The environment variable and the registry record
 * share one text form, so FormatProfileSwitchKey and ParseProfileSwitchKey must change together.
 */
#include "platform/shell/profile_switch.h"

#include <charconv>
#include <system_error>

#include "platform/kernel/types.h"
#include "platform/registry/registry.h"

namespace handset {
namespace {

// Takes a number that fills the whole field up to a space: "12x " or a value too large for the
// type is refused. `text` moves on only after success.
template <typename Number>
bool TakeNumber(std::string_view* text, Number* number) {
    const size_t space = text->find(' ');
    if (space == std::string_view::npos) return false;
    const char* end = text->data() + space;
    const auto parsed = std::from_chars(text->data(), end, *number);
    if (parsed.ec != std::errc() || parsed.ptr != end) return false;
    text->remove_prefix(space + 1);
    return true;
}

}  // namespace

std::string FormatProfileSwitchKey(const ProfileSwitchKey& key) {
    return std::to_string(key.moment) + " " + std::to_string(key.index) + " " +
           std::to_string(key.count) + " " + key.scope;
}

bool ParseProfileSwitchKey(std::string_view text, ProfileSwitchKey* key) {
    if (!TakeNumber(&text, &key->moment) || !TakeNumber(&text, &key->index) ||
        !TakeNumber(&text, &key->count)) {
        return false;
    }
    // The scope comes last because it may hold spaces: "100 0 2 My Folder" gives moment 100, index
    // 0, count 2 and scope "My Folder".
    key->scope = std::string(text);
    // The index test also refuses a count of 0.
    return !key->scope.empty() && key->index < key->count;
}

std::string ProfileSwitchVariable(const ProfileSwitchKey& key) {
    return std::string(kProfileSwitchVariable) + "=" + FormatProfileSwitchKey(key);
}

bool AppliedAlready(const ProfileSwitchKey& key, const ProfileSwitchKey& applied) {
    if (key.scope != applied.scope) return false;
    // With moment 100, index 1 applied, 100/0 and 99/5 count as done, but 100/2 does not.
    return key.moment < applied.moment ||
           (key.moment == applied.moment && key.index <= applied.index);
}

std::string AppliedSwitchValueName(std::string_view scope) {
    return "Switched " + std::string(scope);
}

bool ReadAppliedSwitch(std::string_view scope, ProfileSwitchKey* applied) {
    HKEY key = 0;
    RegResult result = RegOpenKey(HKEY_CURRENT_USER, kProfilesKey, &key);
    std::string text;
    if (result == kErrorSuccess) {
        result = RegReadString(key, AppliedSwitchValueName(scope), &text);
        RegCloseKey(key);
    }
    if (result != kErrorSuccess) {
        SetLastError(result);
        return false;
    }
    if (!ParseProfileSwitchKey(text, applied) || applied->scope != scope) {
        SetLastError(kErrorReadFault);
        return false;
    }
    return true;
}

bool ForgetAppliedSwitch(std::string_view scope) {
    HKEY key = 0;
    RegResult result = RegOpenKey(HKEY_CURRENT_USER, kProfilesKey, &key);
    if (result == kErrorSuccess) {
        result = RegDeleteValue(key, AppliedSwitchValueName(scope));
        RegCloseKey(key);
    }
    // A missing key or value already is the wanted state, so it counts as success.
    if (result == kErrorFileNotFound) result = kErrorSuccess;
    SetLastError(result);
    return result == kErrorSuccess;
}

}  // namespace handset
