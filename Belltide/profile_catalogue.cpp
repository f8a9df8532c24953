#include "Belltide/profile_catalogue.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/kernel/types.h"
#include "platform/kernel/utf16.h"
#include "platform/registry/registry.h"

#ifdef BELLTIDE_APP_BITMAPS
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#endif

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

app::Bitmap LoadPicture(int resourceId) {
    app::Bitmap picture{resourceId, nullptr};
#ifdef BELLTIDE_APP_BITMAPS
    picture.handle = handset::LoadBitmap(nullptr, resourceId);
#endif
    return picture;
}

// Whether a picture is there to draw: in a build without the window system the resource id
// alone stands for it.
bool Loaded(const app::Bitmap& picture) {
#ifdef BELLTIDE_APP_BITMAPS
    return picture.handle != nullptr;
#else
    return picture.resourceId != 0;
#endif
}

void DeletePicture(app::Bitmap* picture) {
#ifdef BELLTIDE_APP_BITMAPS
    if (picture->handle != nullptr) handset::DeleteObject(picture->handle);
#endif
    picture->handle = nullptr;
}

const std::string& EmptyText() {
    static const std::string empty;
    return empty;
}

}  // namespace

ProfilePictures PicturesForProfile(std::string_view keyName) {
    if (keyName == "Silent") return {128, 140};
    if (keyName == "Automatic") return {130, 135};
    if (keyName == "Loud") return {131, 136};
    if (keyName == "Meeting") return {132, 137};
    if (keyName == "Normal") return {134, 139};
    return {133, 138};
}

void SortByOrder(std::vector<OrderedProfile>* profiles) {
    if (profiles->size() >= 2) SortRange(*profiles, 0, int(profiles->size()) - 1);
}

bool ProfileCatalogue::Load() {
    OpenKey profilesKey;
    if (!profilesKey.Open(handset::HKEY_CURRENT_USER, kProfilesKey)) return false;
    uint32_t subkeys = 0;
    const handset::RegResult counted = handset::RegQuerySubKeyCount(profilesKey.get(), &subkeys);
    if (counted != handset::kErrorSuccess || subkeys == 0) {
        // The last error says why, for the program's word beside the fixed message.
        handset::SetLastError(counted != handset::kErrorSuccess ? counted
                                                                : handset::kErrorFileNotFound);
        return false;
    }
    std::vector<OrderedProfile> found;
    found.reserve(subkeys);
    for (uint32_t index = 0; index < subkeys; ++index) {
        if (auto profile = ReadProfile(profilesKey.get(), index)) found.push_back(*profile);
    }
    SortByOrder(&found);
    Release();
    profiles_.reserve(found.size());
    for (OrderedProfile& profile : found) {
        ProfilePictures pictures = PicturesForProfile(profile.name);
        profiles_.push_back(Profile{std::move(profile.name), std::move(profile.displayName),
                                    LoadPicture(pictures.normal), LoadPicture(pictures.selected)});
    }
    return true;
}

void ProfileCatalogue::Release() {
    for (Profile& profile : profiles_) {
        DeletePicture(&profile.normal);
        DeletePicture(&profile.selected);
    }
    profiles_.clear();
    profiles_.shrink_to_fit();
}

const std::string& ProfileCatalogue::name(int index) const {
    return ValidIndex(index) ? profiles_[size_t(index)].name : EmptyText();
}

const std::string& ProfileCatalogue::displayName(int index) const {
    return ValidIndex(index) ? profiles_[size_t(index)].displayName : EmptyText();
}

app::Bitmap* ProfileCatalogue::bitmap(int index) {
    if (!ValidIndex(index) || !Loaded(profiles_[size_t(index)].normal)) return nullptr;
    return &profiles_[size_t(index)].normal;
}

app::Bitmap* ProfileCatalogue::selectedBitmap(int index) {
    if (!ValidIndex(index) || !Loaded(profiles_[size_t(index)].selected)) return nullptr;
    return &profiles_[size_t(index)].selected;
}

int ProfileCatalogue::Find(std::string_view storedName) const {
    for (size_t i = 0; i < profiles_.size(); ++i) {
        if (profiles_[i].name == storedName) return int(i);
    }
    return -1;
}

ProfileCatalogue& Profiles() {
    static ProfileCatalogue catalogue;
    return catalogue;
}

}  // namespace belltide
