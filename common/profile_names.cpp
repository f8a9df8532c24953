#include "common/profile_names.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/kernel/types.h"
#include "platform/kernel/utf16.h"
#include "platform/registry/registry.h"

namespace belltide {
namespace {

// Closes a registry key when it goes out of scope.
class OpenKey {
  public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_ != 0) handset::RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    bool Open(handset::HKEY parent, std::string_view path) {
        const handset::RegResult result = handset::RegOpenKey(parent, path, &key_);
        handset::SetLastError(result);
        return result == handset::kErrorSuccess;
    }
    handset::HKEY get() const { return key_; }

  private:
    handset::HKEY key_ = 0;
};

bool CanRead(handset::HKEY key, std::string_view value) {
    uint8_t buffer[kDisplayNameBytes];
    uint32_t type = 0, size = sizeof buffer;
    return handset::RegQueryValue(key, value, &type, buffer, &size) == handset::kErrorSuccess;
}

// A text value read into the fixed buffer: up to its first zero. A text that does not fit,
// terminator included, counts as missing.
std::optional<std::string> ReadDisplayText(handset::HKEY key, std::string_view value) {
    uint8_t buffer[kDisplayNameBytes];
    uint32_t type = 0, size = sizeof buffer;
    if (handset::RegQueryValue(key, value, &type, buffer, &size) != handset::kErrorSuccess) {
        return std::nullopt;
    }
    const std::u16string text = handset::DecodeUtf16Le(buffer, size, handset::Utf16End::FirstZero);
    if (text.size() > kDisplayNameBytes / 2 - 1) return std::nullopt;
    return handset::Utf16ToUtf8(text);
}

std::optional<std::string> ReadDisplayName(handset::HKEY key) {
    for (std::string_view value : {"EditName", "LocName", "Name"}) {
        if (auto text = ReadDisplayText(key, value)) return text;
    }
    return std::nullopt;
}

uint32_t ReadOrder(handset::HKEY key) {
    uint32_t order = 0, type = 0, size = sizeof order;
    if (handset::RegQueryValue(key, "Order", &type, &order, &size) != handset::kErrorSuccess) {
        return 0;
    }
    return order;
}

// The profile at subkey `index`, or none when it is skipped.
std::optional<OrderedProfile> ReadProfile(handset::HKEY profiles, uint32_t index) {
    std::string name;
    if (handset::RegEnumKey(profiles, index, &name) != handset::kErrorSuccess) return std::nullopt;
    if (handset::Utf16Length(name) > kMaxProfileName) return std::nullopt;
    // The schedule file holds a name back only up to 129 characters; a profile whose name an
    // entry could not keep is not offered.
    if (handset::Utf16Length(name) > kMaxStoredProfileName) return std::nullopt;
    OpenKey key;
    if (!key.Open(handset::HKEY_CURRENT_USER, std::string(kProfilesKey) + "\\" + name)) {
        return std::nullopt;
    }
    if (CanRead(key.get(), "AutoOnly")) return std::nullopt;  // not offered
    std::optional<std::string> displayName = ReadDisplayName(key.get());
    if (!displayName) return std::nullopt;
    return OrderedProfile{ReadOrder(key.get()), std::move(name), std::move(*displayName)};
}

// Partition-exchange sort by order value, ascending. The exact exchanges matter: they decide
// where profiles with equal values end up, and the phone's settings show them that way.
void SortRange(std::vector<OrderedProfile>& v, int lo, int hi) {
    const uint32_t p = v[size_t(lo)].order;
    int i = lo, j = hi;
    while (i < j) {
        while (i < j && !(v[size_t(j)].order < p)) --j;
        if (i != j) std::swap(v[size_t(i++)], v[size_t(j)]);
        while (i < j && !(v[size_t(i)].order > p)) ++i;
        if (i != j) std::swap(v[size_t(j--)], v[size_t(i)]);
    }
    if (lo < i - 1) SortRange(v, lo, i - 1);
    if (i + 1 < hi) SortRange(v, i + 1, hi);
}

}  // namespace

void SortByOrder(std::vector<OrderedProfile>* profiles) {
    if (profiles->size() >= 2) SortRange(*profiles, 0, int(profiles->size()) - 1);
}

bool ReadOfferedProfiles(std::vector<OrderedProfile>* profiles) {
    profiles->clear();
    OpenKey profilesKey;
    if (!profilesKey.Open(handset::HKEY_CURRENT_USER, kProfilesKey)) return false;
    uint32_t subkeys = 0;
    const handset::RegResult counted = handset::RegQuerySubKeyCount(profilesKey.get(), &subkeys);
    if (counted != handset::kErrorSuccess || subkeys == 0) {
        // The last error says why, for a word beside the caller's own message.
        handset::SetLastError(counted != handset::kErrorSuccess ? counted
                                                                : handset::kErrorFileNotFound);
        return false;
    }
    profiles->reserve(subkeys);
    for (uint32_t index = 0; index < subkeys; ++index) {
        if (auto profile = ReadProfile(profilesKey.get(), index)) profiles->push_back(*profile);
    }
    SortByOrder(profiles);
    return true;
}

}  // namespace belltide
