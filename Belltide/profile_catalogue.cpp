/*
 * Keeps the offered profiles in memory, each with its names and two pictures, and answers lookups
 * by position or by name. Load fills the one shared catalogue and Release empties it; the lookups
 * read whatever the last successful Load left. Positions are valid only for that load, which is
 * why names are what identifies a profile beyond it.
 */
#include "Belltide/profile_catalogue.h"

#include <string>
#include <utility>

#ifdef BELLTIDE_APP_BITMAPS
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#endif

namespace belltide {
namespace {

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

// Clearing the handle keeps a second call from deleting the same object again.
void DeletePicture(app::Bitmap* picture) {
#ifdef BELLTIDE_APP_BITMAPS
    if (picture->handle != nullptr) handset::DeleteObject(picture->handle);
#endif
    picture->handle = nullptr;
}

// The name lookups return references, so the empty answer needs an object that outlives the call.
const std::string& EmptyText() {
    static const std::string empty;
    return empty;
}

}  // namespace

// The match is exact, case included; any other name gets the pair 133 and 138.
ProfilePictures PicturesForProfile(std::string_view keyName) {
    if (keyName == "Silent") return {128, 140};
    if (keyName == "Automatic") return {130, 135};
    if (keyName == "Loud") return {131, 136};
    if (keyName == "Meeting") return {132, 137};
    if (keyName == "Normal") return {134, 139};
    return {133, 138};
}

bool ProfileCatalogue::Load() {
    std::vector<OrderedProfile> found;
    if (!ReadOfferedProfiles(&found)) return false;
    // The old profiles go only once the new ones have been read, so a failed read leaves the
    // catalogue as it was.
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

// The pointer leads into the vector and is valid until the next Load or Release; callers should
// ask again and not keep it.
app::Bitmap* ProfileCatalogue::bitmap(int index) {
    if (!ValidIndex(index) || !Loaded(profiles_[size_t(index)].normal)) return nullptr;
    return &profiles_[size_t(index)].normal;
}

app::Bitmap* ProfileCatalogue::selectedBitmap(int index) {
    if (!ValidIndex(index) || !Loaded(profiles_[size_t(index)].selected)) return nullptr;
    return &profiles_[size_t(index)].selected;
}

// With duplicate names the lowest position wins; -1 means no match.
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
