/*
 * Checks how profile entries are stored and edited. Entries hold a profile as a catalogue index in
 * memory but as a UTF-16 name in the file, so saving and loading both go through the shared
 * catalogue, which the fixture reloads for each test. Some tests save through PPList and inspect
 * the bytes; others build a file by hand and load it. EngineList reads the same files without
 * resolving names, which shows what is really stored. The last tests cover pictures, an empty
 * catalogue and the modal editor.
 */
#include "Belltide/pp_item.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Belltide/profile_catalogue.h"
#include "Belltide/tests/app_test_support.h"
#include "Belltide/tests/test_pictures.h"
#include "common/engine_list.h"
#include "platform/registry/registry.h"

namespace belltide {
namespace {

// The phone's profiles for these tests, in catalogue order: Normal, Silent, Meeting.
void WriteProfiles() {
    // The keys are deliberately not listed in Order, so the indexes 0, 1 and 2 used below hold
    // only if the catalogue sorts by that value.
    const struct {
        const char* key;
        uint32_t order;
    } profiles[] = {{"Meeting", 2}, {"Normal", 0}, {"Silent", 1}};
    for (const auto& p : profiles) {
        handset::HKEY key = 0;
        ASSERT_EQ(handset::RegCreateKey(handset::HKEY_CURRENT_USER,
                                        std::string(kProfilesKey) + "\\" + p.key, &key),
                  handset::kErrorSuccess);
        ASSERT_EQ(handset::RegWriteDword(key, "Order", p.order), handset::kErrorSuccess);
        ASSERT_EQ(handset::RegWriteString(key, "Name", p.key), handset::kErrorSuccess);
        handset::RegCloseKey(key);
    }
}

class PPItemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testing::RegisterTestPictures());
        WriteProfiles();
        // Drops any catalogue still loaded, so Load reads the keys just written. The name check
        // then stops the test early if index 0, the fallback profile, is not Normal.
        Profiles().Release();
        ASSERT_TRUE(Profiles().Load());
        ASSERT_EQ(Profiles().name(0), "Normal");
    }
    void TearDown() override { Profiles().Release(); }

    std::string ReadFile(const std::string& name) const {
        std::ifstream in(handset_.root() + "/" + name, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // The list takes ownership, so the returned pointer is valid only while the list keeps the
    // entry. It is taken before the move empties the unique_ptr.
    static PPItem* AddEntry(PPList& list, uint32_t kind, int profile) {
        auto entry = std::make_unique<PPItem>(kind, 0);
        entry->profileIndex = profile;
        PPItem* raw = entry.get();
        list.Add(std::move(entry));
        return raw;
    }

    testing::TempHandset handset_;
};

// A profile-list file: header, then records with the given payloads (any length).
std::string ProfileFile(const std::vector<std::string>& payloads, uint16_t magic = 0xCE04) {
    // The header takes 2 + 2 + 4 = 8 bytes. Records are written through EngineItem, which accepts
    // payloads of lengths that PPList refuses to load.
    StringSink sink;
    WriteU16(sink, magic);
    WriteU16(sink, 0x0103);
    WriteU32(sink, 2);
    uint32_t id = 1;
    for (const std::string& payload : payloads) {
        EngineItem item;
        item.kind = OCCURS_WEEKLY;
        item.id = id++;
        item.payload.assign(payload.begin(), payload.end());
        item.Write(sink);
    }
    return sink.bytes();
}

// One entry of each of three kinds, with different profiles, goes through save, load, copy and
// save again. Comparing whole files catches a stored field that is lost on the way, even if no
// check names it.
TEST_F(PPItemTest, SavedListLoadsBackAndSavesByteIdentical) {
    PPList list("\\storage.dat");
    AddEntry(list, OCCURS_WEEKLY, 0)->daysOfWeek = 0x1F;
    PPItem* once = AddEntry(list, OCCURS_ONCE, 2);
    once->enabled = 0;
    PPItem* monthly = AddEntry(list, OCCURS_MONTHLY, 1);
    monthly->monthlyType = MONTHLY_BYWEEKDAY;
    monthly->weekIndex = 4;
    monthly->weekday = 8;
    monthly->months = 0x0A5;
    ASSERT_TRUE(list.Save());
    const std::string first = ReadFile("storage.dat");
    // Weekly "Normal" 36 + 2 + 14, once "Meeting" 36 + 2 + 16, monthly "Silent" 54 + 2 + 14.
    ASSERT_EQ(first.size(), 8u + 52 + 54 + 70);
    EXPECT_EQ(first.substr(0, 8), std::string("\x04\xCE\x03\x01\x02\x00\x00\x00", 8));
    // Offset 44 is the payload length of the first record: 0E 00 is 14, followed by the name. The
    // explicit size is needed because the literal contains zeros.
    EXPECT_EQ(first.substr(8 + 36, 16), std::string("\x0E\x00N\0o\0r\0m\0a\0l\0\0\0", 16));

    PPList loaded("\\storage.dat");
    LoadOutcome outcome{};
    ASSERT_TRUE(loaded.Load(&outcome));
    EXPECT_EQ(outcome, LoadOutcome::Complete);
    ASSERT_EQ(loaded.count(), 3u);
    std::vector<int> profiles;
    for (StorageItem& entry : loaded) profiles.push_back(static_cast<PPItem&>(entry).profileIndex);
    EXPECT_EQ(profiles, (std::vector<int>{0, 2, 1}));
    const auto& back = static_cast<PPItem&>(*loaded.last());
    EXPECT_EQ(back.weekday, 8u);
    EXPECT_EQ(back.months, 0x0A5u);

    PPList copy("\\copy.dat");
    for (StorageItem& entry : loaded) {
        auto item = std::make_unique<PPItem>(entry.kind, 0);
        // Copies the common fields in one go. The profile index is not among them and has to be
        // copied separately, or each copy would be saved with the default profile's name.
        static_cast<EntryFields&>(*item) = entry;
        item->profileIndex = static_cast<PPItem&>(entry).profileIndex;
        copy.Add(std::move(item));
    }
    ASSERT_TRUE(copy.Save());
    EXPECT_EQ(ReadFile("copy.dat"), first);
}

TEST_F(PPItemTest, StoredNamesResolveExactlyElseToTheFirstProfile) {
    struct Case {
        std::string payload;
        int profile;
    };
    // Index 0 is the result for a name that doesn't match, so the cases that do match use Silent
    // and Meeting to stand apart from it.
    const std::vector<Case> cases = {
        {ProfilePayload("Meeting"), 2},
        {ProfilePayload("meeting"), 0},              // letter case counts
        {ProfilePayload("Automatic"), 0},            // not in the catalogue (e.g. AutoOnly)
        {std::string("S\0i\0l\0e\0n\0t\0", 12), 1},  // no terminator: all of it
        {ProfilePayload("Silent") + "xy", 1},        // up to the first zero
        {std::string("\0", 1), 0},                   // one byte: no whole character
    };
    std::vector<std::string> payloads;
    for (const Case& c : cases) payloads.push_back(c.payload);
    handset_.WriteFile("storage.dat", ProfileFile(payloads));
    PPList list("\\storage.dat");
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.count(), cases.size());
    size_t i = 0;
    for (StorageItem& entry : list) {
        EXPECT_EQ(static_cast<PPItem&>(entry).profileIndex, cases[i].profile) << i;
        ++i;
    }
    // Saved again, an unmatched name becomes the name of the profile it resolved to.
    ASSERT_TRUE(list.Save());
    // EngineList shows the raw payload. Entry 1 was stored as meeting, resolved to index 0 and was
    // written back as Normal, so the original name is gone after a save.
    EngineList engine("\\storage.dat");
    ASSERT_TRUE(engine.Load());
    std::u16string text;
    ASSERT_TRUE(engine.entries()[1].PayloadText(&text));
    EXPECT_EQ(text, u"Normal");
}

TEST_F(PPItemTest, PayloadLengthOutsideTheLimitsEndsTheLoadButNotTheEngines) {
    // The accepted range is 1 to 260 bytes, and these are the lengths just outside it. The odd
    // record stands between two good ones: PPList keeps the first, stops there and still returns
    // true with Partial, while EngineList reads all three.
    for (size_t length : {size_t(0), size_t(261)}) {
        SCOPED_TRACE(length);
        std::string odd(length, 'a');
        handset_.WriteFile("storage.dat",
                           ProfileFile({ProfilePayload("Silent"), odd, ProfilePayload("Normal")}));
        PPList list("\\storage.dat");
        LoadOutcome outcome{};
        ASSERT_TRUE(list.Load(&outcome));
        EXPECT_EQ(outcome, LoadOutcome::Partial);
        EXPECT_EQ(list.count(), 1u);
        EngineList engine("\\storage.dat");
        ASSERT_TRUE(engine.Load(&outcome));
        EXPECT_EQ(engine.count(), 3u);
        EXPECT_EQ(engine.entries()[1].payload.size(), length);
    }
    std::string largest(260, 'a');
    handset_.WriteFile("storage.dat", ProfileFile({largest}));
    PPList list("\\storage.dat");
    ASSERT_TRUE(list.Load());
    EXPECT_EQ(list.count(), 1u) << "260 bytes is still a name";
}

TEST_F(PPItemTest, RefusesAnotherListsFile) {
    // Only the first header field differs from a profile list's. Unlike a bad record, this makes
    // Load return false and leaves the list empty.
    handset_.WriteFile("storage.dat", ProfileFile({ProfilePayload("Normal")}, 0xCE00));
    PPList list("\\storage.dat");
    LoadOutcome outcome{};
    EXPECT_FALSE(list.Load(&outcome));
    EXPECT_EQ(outcome, LoadOutcome::BadHeader);
    EXPECT_EQ(list.count(), 0u);
}

TEST_F(PPItemTest, PicturesComeFromTheProfile) {
    PPItem silent(OCCURS_ONCE, 0);
    silent.profileIndex = 1;
    ASSERT_NE(silent.Bitmap(), nullptr);
    EXPECT_EQ(silent.Bitmap()->resourceId, 128);
    EXPECT_EQ(silent.SelectedBitmap()->resourceId, 140);
    StorageItem plain(OCCURS_ONCE, 0);
    EXPECT_EQ(plain.Bitmap(), nullptr);
    EXPECT_EQ(plain.SelectedBitmap(), nullptr);
    EXPECT_EQ(plain.IndicatorSize().width, 12);
    EXPECT_EQ(plain.IndicatorSize().height, 12);
    EXPECT_EQ(silent.IndicatorBitmap(0), nullptr);
    EXPECT_EQ(silent.Unused(), nullptr);
    PPList list("\\storage.dat");
    // CreateItem returns a base pointer, so the cast checks that the list makes profile entries
    // and not plain ones.
    auto created = list.CreateItem();
    ASSERT_NE(dynamic_cast<PPItem*>(created.get()), nullptr);
    EXPECT_EQ(created->kind, uint32_t(OCCURS_ONCE));
    EXPECT_EQ(created->secondsFlag(), 0);
}

// With no profiles, index 0 has no name, and the payload is the terminator alone: length 02 00,
// then 00 00. Those two bytes keep the record loadable, since a length of 0 would end the load.
TEST_F(PPItemTest, EmptyCatalogueWritesTheTerminatorAlone) {
    Profiles().Release();
    PPList list("\\storage.dat");
    AddEntry(list, OCCURS_WEEKLY, 0);
    ASSERT_TRUE(list.Save());
    const std::string bytes = ReadFile("storage.dat");
    ASSERT_EQ(bytes.size(), 8u + 36 + 2 + 2);
    EXPECT_EQ(bytes.substr(8 + 36), std::string("\x02\x00\x00\x00", 4));
    EXPECT_EQ(static_cast<PPItem&>(*list.first()).Bitmap(), nullptr);
    PPList loaded("\\storage.dat");
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.count(), 1u);
}

// Reports its destruction through a flag owned by the caller, which must outlive the editor.
// RunModal changes the entry and returns 1, so a test can see both effects.
struct FakeEditor : app::EditorDialog {
    explicit FakeEditor(bool* destroyed) : destroyed_(destroyed) {}
    ~FakeEditor() override { *destroyed_ = true; }
    int RunModal(handset::HWND, StorageItem& entry) override {
        entry.enabled = 0;
        return 1;
    }
    bool* destroyed_;
};

// Hands out a new editor as a raw pointer that the caller must delete. The flag sits in the item,
// which lives longer than the editor.
struct EditableItem : PPItem {
    EditableItem() : PPItem(OCCURS_ONCE, 0) {}
    app::EditorDialog* CreateEditor(const handset::WallClock&) override {
        return new FakeEditor(&destroyed);
    }
    bool destroyed = false;
};

// Without an editor the result is 2, for cancel. With one, Edit passes on the result of RunModal,
// and the destroyed flag shows that it also deletes the editor.
TEST_F(PPItemTest, EditRunsTheEditorOrCancelsWithoutOne) {
    PPItem plain(OCCURS_ONCE, 0);
    EXPECT_EQ(Edit(plain, nullptr), 2);
    EditableItem editable;
    EXPECT_EQ(Edit(editable, nullptr), 1);
    EXPECT_EQ(editable.enabled, 0u);
    EXPECT_TRUE(editable.destroyed);
}

}  // namespace
}  // namespace belltide
