/*
 * Runs ProfileCatalogue against a temporary handset registry and checks which profiles Load keeps,
 * in what order, and which texts and pictures they get. A test describes its profiles as
 * ProfileSpec rows, Write turns the rows into subkeys of kProfilesKey, and Load then reads them
 * back. Results are fetched by index, and an index counts the kept profiles in sorted order, not
 * the rows as written. SortByOrder is also called directly, with no registry behind it. A
 * catalogue that has loaded must be released before it goes away, which the fixture does for its
 * own.
 */
#include "Belltide/profile_catalogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Belltide/tests/app_test_support.h"
#include "Belltide/tests/test_pictures.h"
#include "platform/registry/registry.h"
#ifdef BELLTIDE_APP_BITMAPS
#include "platform/ui/gdi.h"
#include "platform/ui/resources.h"
#endif

namespace belltide {
namespace {

using handset::HKEY;

// One profile subkey to write. The tests fill it by position, so the field order matters: {"Mine",
// 2, {}, "Localized", "Plain"} leaves out EditName and sets LocName and Name.
struct ProfileSpec {
    std::string key;
    // Empty means that no "Order" value is written, which is a different input from a stored 0.
    std::optional<uint32_t> order;
    std::optional<std::string> editName, locName, name;
    // Stored as 1 when true; false leaves the value absent instead of writing 0.
    bool autoOnly = false;
};

class ProfileCatalogueTest : public ::testing::Test {
  protected:
    // A failed assertion here makes gtest skip the test body, so no test loads pictures that were
    // not registered.
    void SetUp() override { ASSERT_TRUE(testing::RegisterTestPictures()); }
    // The catalogue leaves its pictures to Release, as the program does at its end.
    void TearDown() override { catalogue_.Release(); }
    // Only adds or overwrites values, so anything an earlier call stored under the same key stays
    // there. The assertions need a void function, and a failing one leaves Write but not the test
    // that called it.
    void Write(const std::vector<ProfileSpec>& profiles) {
        for (const ProfileSpec& p : profiles) {
            HKEY key = 0;
            ASSERT_EQ(handset::RegCreateKey(handset::HKEY_CURRENT_USER,
                                            std::string(kProfilesKey) + "\\" + p.key, &key),
                      handset::kErrorSuccess);
            if (p.order) {
                ASSERT_EQ(handset::RegWriteDword(key, "Order", *p.order), handset::kErrorSuccess);
            }
            if (p.editName) {
                ASSERT_EQ(handset::RegWriteString(key, "EditName", *p.editName),
                          handset::kErrorSuccess);
            }
            if (p.locName) {
                ASSERT_EQ(handset::RegWriteString(key, "LocName", *p.locName),
                          handset::kErrorSuccess);
            }
            if (p.name) {
                ASSERT_EQ(handset::RegWriteString(key, "Name", *p.name), handset::kErrorSuccess);
            }
            if (p.autoOnly) {
                ASSERT_EQ(handset::RegWriteDword(key, "AutoOnly", 1), handset::kErrorSuccess);
            }
            handset::RegCloseKey(key);
        }
    }
    // Collects the registry key names, which identify a profile, rather than the display names
    // chosen from its values.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < catalogue_.count(); ++i) names.push_back(catalogue_.name(i));
        return names;
    }

    // Declared before catalogue_ so that it is built first and destroyed last; the handset
    // outlives the catalogue that read from it.
    testing::TempHandset handset_;
    ProfileCatalogue catalogue_;
};

TEST_F(ProfileCatalogueTest, OrdersThePhoneProfilesByTheirOrderValues) {
    // The registry enumerates by name: Loud, Meeting, Normal, Silent.
    Write({{"Loud", 3, {}, {}, "Loud"},
           {"Meeting", 2, {}, {}, "Meeting"},
           {"Normal", 0, {}, {}, "Normal"},
           {"Silent", 1, {}, {}, "Silent"}});
    ASSERT_TRUE(catalogue_.Load());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Normal", "Silent", "Meeting", "Loud"}));
    // Pictures have to move with their profile: index 0 is Normal after sorting, though Loud was
    // enumerated first.
    EXPECT_EQ(catalogue_.bitmap(0)->resourceId, 134);
    EXPECT_EQ(catalogue_.selectedBitmap(0)->resourceId, 139);
    EXPECT_EQ(catalogue_.bitmap(1)->resourceId, 128);
    EXPECT_EQ(catalogue_.selectedBitmap(1)->resourceId, 140);
    EXPECT_EQ(catalogue_.bitmap(2)->resourceId, 132);
    EXPECT_EQ(catalogue_.selectedBitmap(3)->resourceId, 136);
}

// The expected order for ties is not that of a stable sort. For orders 1, 0, 0 a stable sort would
// give B, C, A, but C, B, A is required; three equal values stay as enumerated. Replacing the
// algorithm with a standard sort would break these cases.
TEST_F(ProfileCatalogueTest, EqualOrderValuesEndWhereThePhonesSortPutsThem) {
    struct Case {
        std::vector<std::optional<uint32_t>> orders;  // for A, B, C (enumeration order)
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{1, 0, 0}, {"C", "B", "A"}},    {{1, 1, 0}, {"C", "B", "A"}},
        {{{}, {}, {}}, {"A", "B", "C"}},  // no "Order" at all: enumeration order
        {{5, 5, 5}, {"A", "B", "C"}},    {{2, 0, 1}, {"B", "C", "A"}},
    };
    for (const Case& c : cases) {
        // Without a new handset the third case, which writes no "Order", would still find the
        // values of the second one under the same keys.
        testing::TempHandset fresh;
        Write({{"A", c.orders[0], {}, {}, "a"},
               {"B", c.orders[1], {}, {}, "b"},
               {"C", c.orders[2], {}, {}, "c"}});
        ProfileCatalogue catalogue;
        ASSERT_TRUE(catalogue.Load());
        std::vector<std::string> names;
        for (int i = 0; i < catalogue.count(); ++i) names.push_back(catalogue.name(i));
        EXPECT_EQ(names, c.expected);
        // TearDown releases only the fixture's catalogue, so this local one is released by hand.
        catalogue.Release();
    }
}

TEST_F(ProfileCatalogueTest, SortMatchesThePartitionExchangeOnLongerRuns) {
    // Values 3 1 3 2 1 named by position; worked through the exchanges by hand.
    std::vector<OrderedProfile> profiles;
    // The 1s stand at positions 1 and 4, the 2 at 3 and the 3s at 0 and 2. Both pairs of ties come
    // out reversed, giving 41320 where a stable sort would give 14302.
    const uint32_t orders[] = {3, 1, 3, 2, 1};
    for (int i = 0; i < 5; ++i) profiles.push_back({orders[i], std::to_string(i), ""});
    SortByOrder(&profiles);
    std::string order;
    for (const OrderedProfile& p : profiles) order += p.name;
    EXPECT_EQ(order, "41320");
}

TEST_F(ProfileCatalogueTest, DisplayNameChoiceAutoOnlyAndLength) {
    // With a terminator these take 130 and 131 characters, one on each side of the limit.
    const std::string fits(129, 'x');
    const std::string tooLong(130, 'y');
    Write({{"Automatic", 0, {}, {}, "Automatic", /*autoOnly=*/true},
           {"Meeting", 1, "Board room", "Besprechung", "Meeting"},
           {"Mine", 2, {}, "Localized", "Plain"},
           {"Long", 3, tooLong, {}, "Short"},
           {"Longest", 4, fits, {}, "Unused"},
           {"Nameless", 5, {}, {}, {}},
           {"Silly", 6, tooLong, tooLong, tooLong}});
    ASSERT_TRUE(catalogue_.Load());
    // Seven rows leave four. Automatic is dropped for AutoOnly, Nameless has no text, and none of
    // Silly's three texts fits. The text is taken from EditName, then LocName, then Name, and one
    // that is too long is passed over, not cut.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Meeting", "Mine", "Long", "Longest"}));
    EXPECT_EQ(catalogue_.displayName(0), "Board room");
    EXPECT_EQ(catalogue_.bitmap(0)->resourceId, 132) << "pictures follow the key name";
    EXPECT_EQ(catalogue_.displayName(1), "Localized");
    EXPECT_EQ(catalogue_.displayName(2), "Short") << "130 characters do not fit the buffer";
    EXPECT_EQ(catalogue_.displayName(3), fits);
    // A skipped profile cannot be found by name either.
    EXPECT_EQ(catalogue_.Find("Automatic"), -1);
}

// The key name must match exactly to get a picture of its own: "silent" in small letters gets the
// same pair as the unknown "Outdoor".
TEST_F(ProfileCatalogueTest, OtherKeyNamesGetTheLetterU) {
    Write({{"Outdoor", 0, {}, {}, "Outdoor"}, {"silent", 1, {}, {}, "silent"}});
    ASSERT_TRUE(catalogue_.Load());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(catalogue_.bitmap(i)->resourceId, 133) << catalogue_.name(i);
        EXPECT_EQ(catalogue_.selectedBitmap(i)->resourceId, 138);
    }
    EXPECT_EQ(catalogue_.Find("silent"), 1);
    EXPECT_EQ(catalogue_.Find("Silent"), -1) << "names compare exactly";
}

// Separates failure from an empty result: a missing or childless profiles key makes Load fail,
// while subkeys that are all skipped give a successful load with count 0.
TEST_F(ProfileCatalogueTest, FailsWithoutProfilesAndGuardsAnEmptyCatalogue) {
    EXPECT_FALSE(catalogue_.Load()) << "no profiles key";
    HKEY key = 0;
    ASSERT_EQ(handset::RegCreateKey(handset::HKEY_CURRENT_USER, kProfilesKey, &key),
              handset::kErrorSuccess);
    handset::RegCloseKey(key);
    EXPECT_FALSE(catalogue_.Load()) << "no subkeys";

    Write({{"Automatic", 0, {}, {}, "Automatic", true}});
    ASSERT_TRUE(catalogue_.Load()) << "every profile skipped still loads";
    EXPECT_EQ(catalogue_.count(), 0);
    // Indexes outside the range, below zero included, give an empty text or a null picture, so
    // callers can pass an unchecked selection.
    EXPECT_EQ(catalogue_.name(0), "");
    EXPECT_EQ(catalogue_.displayName(-1), "");
    EXPECT_EQ(catalogue_.bitmap(0), nullptr);
    EXPECT_EQ(catalogue_.selectedBitmap(0), nullptr);
}

TEST_F(ProfileCatalogueTest, NamesAScheduleCouldNotKeepAreNotOffered) {
    // A record holds at most 260 payload bytes: 129 characters and the terminator.
    const std::string longest(129, 'k');
    const std::string tooLong(130, 'k');
    // The limit here is on the key name, since that is what a record keeps; both display names are
    // short. At two bytes a character, 130 and the terminator would need 262 bytes.
    Write({{longest, 0, {}, {}, "fits"}, {tooLong, 1, {}, {}, "too long"}});
    ASSERT_TRUE(catalogue_.Load());
    EXPECT_EQ(Names(), std::vector<std::string>{longest});
}

#ifdef BELLTIDE_APP_BITMAPS
// Needs the real picture files, so it is built only with BELLTIDE_APP_BITMAPS. "Custom" has no
// picture of its own and covers the fallback pair.
TEST_F(ProfileCatalogueTest, PicturesAreTheEmbeddedBitmaps) {
    Write({{"Normal", 0, {}, {}, "Normal"}, {"Custom", 1, {}, {}, "Custom"}});
    ASSERT_TRUE(catalogue_.Load());
    for (int i = 0; i < catalogue_.count(); ++i) {
        for (app::Bitmap* picture : {catalogue_.bitmap(i), catalogue_.selectedBitmap(i)}) {
            ASSERT_NE(picture, nullptr);
            ASSERT_NE(picture->handle, nullptr) << picture->resourceId;
            handset::SIZE size{};
            ASSERT_TRUE(handset::GetBitmapSize(picture->handle, &size));
            EXPECT_EQ(size, (handset::SIZE{28, 28}));
            handset::HDC dc = handset::CreateCompatibleDC(nullptr);
            // The earlier object is kept so that it can be selected back before DeleteDC; a bitmap
            // should not stay selected in a context that is being deleted.
            handset::HGDIOBJ previous = handset::SelectObject(dc, picture->handle);
            // The corners are the transparent colour; the button's middle is not.
            EXPECT_EQ(handset::GetPixel(dc, 0, 0), handset::RGB(111, 254, 12));
            EXPECT_EQ(handset::GetPixel(dc, 27, 27), handset::RGB(111, 254, 12));
            EXPECT_NE(handset::GetPixel(dc, 14, 3), handset::RGB(111, 254, 12));
            handset::SelectObject(dc, previous);
            handset::DeleteDC(dc);
        }
    }
    // The plain and the selected picture must be two bitmaps, not one shared handle.
    EXPECT_NE(catalogue_.bitmap(0)->handle, catalogue_.selectedBitmap(0)->handle);
    catalogue_.Release();
    // The class icon comes with the same resources.
    handset::HICON icon = handset::LoadIcon(nullptr, 100);
    ASSERT_NE(icon, nullptr);
    handset::SIZE size{};
    EXPECT_TRUE(handset::GetIconSize(icon, &size));
    EXPECT_EQ(size, (handset::SIZE{32, 32}));
    handset::DestroyIcon(icon);
}
#endif

TEST_F(ProfileCatalogueTest, ReleaseEmptiesTheCatalogue) {
    Write({{"Normal", 0, {}, {}, "Normal"}});
    ASSERT_TRUE(catalogue_.Load());
    ASSERT_EQ(catalogue_.count(), 1);
    // TearDown calls Release once more after this, so releasing an already empty catalogue has to
    // work.
    catalogue_.Release();
    EXPECT_EQ(catalogue_.count(), 0);
    EXPECT_EQ(catalogue_.bitmap(0), nullptr);
}

}  // namespace
}  // namespace belltide
