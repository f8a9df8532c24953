// The phone's sound profiles that an entry can switch to, read once at start-up from
// HKEY_CURRENT_USER\ControlPanel\Profiles and ordered by their "Order" values.
//
// Each profile has its key name (what the schedule file stores and the profile utility is
// given), the name the user sees, and a picture for a normal and for a selected list row.
// Entries refer to a profile by its position here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/profile_names.h"
#include "common/storage_item.h"
#include "platform/ui/ui_types.h"

namespace belltide::app {
// A picture of the application: its bitmap resource id and, in a build with the window
// system, the bitmap loaded from it (which the catalogue owns and the list control draws).
struct Bitmap {
    int resourceId = 0;
    handset::HBITMAP handle = nullptr;
};
}  // namespace belltide::app

namespace belltide {

struct ProfilePictures {
    int normal;
    int selected;
};
// By key name, compared exactly: Silent 128/140, Automatic 130/135, Loud 131/136,
// Meeting 132/137, Normal 134/139, any other 133/138.
ProfilePictures PicturesForProfile(std::string_view keyName);

class ProfileCatalogue {
  public:
    ProfileCatalogue() = default;
    ProfileCatalogue(const ProfileCatalogue&) = delete;
    ProfileCatalogue& operator=(const ProfileCatalogue&) = delete;

    // Builds the catalogue. False when the profiles key is missing, unreadable or has no
    // subkeys; true (possibly with no profiles) otherwise. The pictures are the program's
    // bitmap resources 128..140, so its resource table must be registered before this.
    bool Load();
    // Frees the profiles and deletes their pictures. Not left to the destructor: at program
    // end the window system may be gone before the catalogue.
    void Release();

    int count() const { return int(profiles_.size()); }
    // Out-of-range positions (an empty catalogue has none) give an empty text and no picture;
    // so does a picture that could not be loaded.
    const std::string& name(int index) const;
    const std::string& displayName(int index) const;
    app::Bitmap* bitmap(int index);
    app::Bitmap* selectedBitmap(int index);
    // The first profile whose key name equals `storedName` exactly, in catalogue order; -1.
    int Find(std::string_view storedName) const;

  private:
    struct Profile {
        std::string name;
        std::string displayName;
        app::Bitmap normal;
        app::Bitmap selected;
    };
    bool ValidIndex(int index) const { return index >= 0 && index < count(); }

    std::vector<Profile> profiles_;
};

// The application's one catalogue, loaded at start-up and released at Exit.
ProfileCatalogue& Profiles();

}  // namespace belltide
