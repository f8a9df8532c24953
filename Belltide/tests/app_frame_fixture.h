// The frame's main window, list and schedule built in the test's own process on a fresh
// handset, with the engine and the message boxes replaced by recorders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Belltide/frame.h"
#include "Belltide/list_view_ex.h"
#include "Belltide/profile_catalogue.h"
#include "Belltide/resources/app_resources.h"
#include "Belltide/text_table.h"
#include "platform/kernel/clock.h"
#include "platform/shell/message_box.h"
#include "platform/ui/display.h"
#include "platform/ui/menu.h"
#include "platform/ui/shell/shell_metrics.h"
#include "testing/installed_handset.h"

namespace belltide::apptest {

// Replaces the engine callback and the box presenter with functions that write to the inline
// globals here, so a test reads those to see what a command did. SetUp runs SetUpScreen and then
// SetUpFrame, in that order, since the window and the menu need the display, texts and profiles of
// the first step. The frame, list, texts and profiles are reached through global accessors, so the
// set-up clears them first and TearDown gives them back. AddEntry fills the schedule, and the
// small readers at the end look at the menu and the saved file.
struct ShownBox {
    std::string text;
    std::string caption;
    uint32_t flags;
};

inline int gEngineCalls = 0;
inline std::vector<ShownBox> gBoxes;
inline int gBoxAnswer = handset::kIdYes;

inline int32_t CountEngineCall() {
    return ++gEngineCalls;
}
// Answers at once with gBoxAnswer, so a question never waits for a key; a test that wants No sets
// it before the command. The views are copied into strings because the record is read after the
// call has returned.
inline int RecordBox(void*, std::string_view text, std::string_view caption, uint32_t flags) {
    gBoxes.push_back({std::string(text), std::string(caption), flags});
    return gBoxAnswer;
}

class FrameFixture : public ::testing::Test {
  protected:
    void SetUpScreen(int width, int height) {
        phone_.emplace(handset::testing::InstalledHandsetOptions{"", {}, {}, true});
        root_ = phone_->root();
        // Must come before LoadFile, which finds the copy as \local.dat under the handset's root.
        // copy_file fails if the target exists, so this counts on a fresh root.
        std::filesystem::copy_file(
            std::string(BELLTIDE_SOURCE_DIR) + "/Belltide/resources/local.dat",
            root_ + "/local.dat");
        Texts().Clear();
        ASSERT_TRUE(Texts().LoadFile("\\local.dat", "English"));
        ASSERT_TRUE(handset::OpenDisplay(width, height));
        RegisterAppResources();
        ASSERT_TRUE(handset::SHInitExtraControls());
        Profiles().Release();
        ASSERT_TRUE(Profiles().Load());
        // The recorders outlive a test, so without this reset counts and boxes of an earlier test
        // would show up in the next.
        gEngineCalls = 0;
        gBoxes.clear();
        gBoxAnswer = handset::kIdYes;
        handset::SetMessageBoxPresenter(&RecordBox);
    }
    void SetUpFrame() {
        AppFrame& frame = Frame();
        frame.instance = handset::ProgramInstance();
        frame.className = "BelltideFrameTest";
        RegisterMainWindowClass(frame.className);  // once per process; later calls find it
        frame.mainWindow = handset::CreateWindowEx(
            0, frame.className.c_str(), "Belltide", handset::WS_VISIBLE | handset::WS_CLIPCHILDREN,
            handset::CW_USEDEFAULT, handset::CW_USEDEFAULT, handset::CW_USEDEFAULT,
            handset::CW_USEDEFAULT, nullptr, nullptr, frame.instance, nullptr);
        ASSERT_NE(frame.mainWindow, nullptr);
        ASSERT_TRUE(ScheduleList().Create(frame.mainWindow));
        // Names the same file as StoragePath(). Nothing is loaded here, so the schedule starts
        // empty; a test that wants the file read calls Load itself.
        frame.schedule = std::make_unique<PPList>("\\storage.dat");
        frame.calculateEvents = &CountEngineCall;
        frame.backupPending = false;
        frame.scheduleUnreadable = false;
        handset::SetFocus(ScheduleList().list());
        RefreshMenuState();
    }
    void SetUp() override {
        SetUpScreen(240, 320);
        SetUpFrame();
    }
    void TearDown() override {
        AppFrame& frame = Frame();
        // The list goes before the schedule, because its rows point at entries that the schedule
        // owns.
        ScheduleList().Destroy();
        frame.schedule.reset();
        if (frame.mainWindow) handset::DestroyWindow(frame.mainWindow);
        frame.mainWindow = nullptr;
        handset::MSG message;
        // Dispatched, so a window still owed a paint is painted and stops asking; bounded,
        // so a window that keeps asking cannot hold the test.
        for (int i = 0;
             i < 1000 && handset::PeekMessage(&message, nullptr, 0, 0, handset::PM_REMOVE); ++i)
            handset::DispatchMessage(&message);
        Profiles().Release();
        handset::SetMessageBoxPresenter(nullptr);
        unsetenv("HANDSET_ROOT");
    }

    // An entry added as the frame adds one: to the schedule, then a selected row, re-sorted.
    StorageItem* AddEntry(uint32_t kind, uint32_t enabled, int hour, int profile = 0) {
        std::unique_ptr<StorageItem> entry = Frame().schedule->CreateItem();
        entry->kind = kind;
        entry->enabled = enabled;
        // The fields are year, month, weekday, day, hour: hour 9 gives 12 June 2030, 09:00.
        handset::SYSTEMTIME when{2030, 6, 0, 12, uint16_t(hour), 0, 0, 0};
        handset::SystemTimeToFileTime(when, &entry->dateTime);
        static_cast<PPItem*>(entry.get())->profileIndex = profile;
        // Taken before the move, which empties `entry`. The schedule owns the object from then on,
        // so the pointer is good only until the entry is removed.
        StorageItem* raw = entry.get();
        // Only the schedule in memory grows: nothing is saved and the engine count stays as it was
        // until a test runs a command or saves.
        Frame().schedule->Add(std::move(entry));
        EXPECT_TRUE(ScheduleList().InsertRow(ScheduleList().RowCount(), raw, true, true));
        RefreshMenuState();
        return raw;
    }
    bool Grayed(uint16_t command) const {
        return handset::GetMenuState(Frame().softKeyMenu, command, handset::MF_BYCOMMAND) &
               handset::MF_GRAYED;
    }
    std::string Caption(uint16_t command) const {
        return handset::GetMenuString(Frame().softKeyMenu, command, handset::MF_BYCOMMAND);
    }
    std::string StoragePath() const { return root_ + "/storage.dat"; }
    // Reads the file on disk, not the schedule in memory; an empty schedule that was saved is 8
    // bytes long.
    std::string StorageBytes() const { return handset::testing::ReadFile(StoragePath()); }

    std::optional<handset::testing::InstalledHandset> phone_;
    std::string root_;
};

}  // namespace belltide::apptest
