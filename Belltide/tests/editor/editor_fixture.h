// Runs the real entry editor modally on an off-screen screen and drives it with keys.
//
// A test hands RunEditor a script. The script runs inside the editor's own modal loop (from a
// message posted just before the editor opens), sees the live form, presses keys through the
// screen's key path and ends the form with the soft keys like a person would. A time-out ends
// a form that a broken script left open, so no test can hang.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Belltide/editor_resources.h"
#include "Belltide/pp_item.h"
#include "Belltide/profile_catalogue.h"
#include "Belltide/text_table.h"
#include "common/record_io.h"
#include "platform/kernel/clock.h"
#include "platform/registry/registry.h"
#include "platform/screen/screen.h"
#include "platform/ui/controls/checkbox.h"
#include "platform/ui/controls/datetimepicker.h"
#include "platform/ui/controls/listbox.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/shell/dialog.h"
#include "platform/ui/window.h"
#include "testing/manual_clock.h"
#include "testing/temp_handset.h"

namespace belltide::testing {

using namespace handset;
using namespace editor;
using handset::testing::ManualClock;
using handset::testing::TempHandset;

inline constexpr uint32_t kProbeMessage = WM_USER + 77;
inline constexpr uintptr_t kTimeoutTimer = 7;
inline constexpr uint32_t kTimeoutMs = 60000;
inline constexpr intptr_t kLeftOpen = 99;

// Wednesday 18 June 2025, 10:15:30.250: the editor's now in every test (the fixture's clock).
inline SYSTEMTIME FixedNow() {
    SYSTEMTIME now{};
    now.year = 2025, now.month = 6, now.day = 18, now.hour = 10, now.minute = 15;
    now.second = 30, now.milliseconds = 250;
    return now;
}
inline FILETIME MomentOf(int year, int month, int day, int hour, int minute, int second = 0) {
    SYSTEMTIME calendar{};
    calendar.year = uint16_t(year), calendar.month = uint16_t(month), calendar.day = uint16_t(day);
    calendar.hour = uint16_t(hour), calendar.minute = uint16_t(minute),
    calendar.second = uint16_t(second);
    FILETIME moment{};
    EXPECT_TRUE(SystemTimeToFileTime(calendar, &moment));
    return moment;
}

// Everything an entry holds, the record bytes and the fields the record leaves out.
inline std::string EntryImage(PPItem& entry) {
    StringSink sink;
    EXPECT_TRUE(entry.Write(sink));
    std::ostringstream image;
    image << sink.bytes().size() << ':' << entry.months << ',' << entry.monthlyType << ','
          << entry.monthDay << ',' << entry.weekIndex << ',' << entry.weekday << ','
          << entry.profileIndex << ',' << entry.daysOfWeek << ',' << entry.enabled << '|';
    return image.str() + sink.bytes();
}

struct ScreenSize {
    int width;
    int height;
};

// Handles everything queued the way the modal loop does, form keys first.
inline void Pump() {
    MSG message;
    HWND dialog = FindWindow(WC_DIALOG, nullptr);
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (dialog && IsWindow(dialog) && IsDialogMessage(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
}

// A key through the screen's path, then everything it set off, as the modal loop does.
inline void Press(uint32_t key, int times = 1) {
    for (int i = 0; i < times; ++i) {
        ASSERT_TRUE(PostKey(key));
        Pump();
    }
}

// The control's rectangle in the form's client coordinates.
inline RECT Place(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, dialog, corners, 2);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}
inline bool Shown(HWND dialog, int id) {
    return IsWindowVisible(GetDlgItem(dialog, id));
}
inline int Selection(HWND dialog, int id) {
    return int(SendDlgItemMessage(dialog, id, LB_GETCURSEL, 0, 0));
}
inline std::string SelectedText(HWND dialog, int id) {
    char text[128] = {};
    SendDlgItemMessage(dialog, id, LB_GETTEXT, WPARAM(Selection(dialog, id)),
                       reinterpret_cast<LPARAM>(text));
    return text;
}
inline SYSTEMTIME PickerValue(HWND dialog, int id) {
    SYSTEMTIME value{};
    EXPECT_EQ(
        SendDlgItemMessage(dialog, id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&value)),
        GDT_VALID);
    return value;
}
inline void SetPicker(HWND dialog, int id, int year, int month, int day, int hour, int minute) {
    SYSTEMTIME value{};
    value.year = uint16_t(year), value.month = uint16_t(month), value.day = uint16_t(day);
    value.hour = uint16_t(hour), value.minute = uint16_t(minute);
    ASSERT_EQ(SendDlgItemMessage(dialog, id, DTM_SETSYSTEMTIME, WPARAM(GDT_VALID),
                                 reinterpret_cast<LPARAM>(&value)),
              1);
}
inline uint32_t CheckedDays(HWND dialog) {
    uint32_t days = 0;
    for (int k = 0; k < kDayBoxCount; ++k)
        if (IsDlgButtonChecked(dialog, kFirstDayBox + k) == BST_CHECKED) days |= 1u << k;
    return days;
}

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override { SetUpScreen(240, 320); }

    void SetUpScreen(int width, int height) {
        WriteProfiles();
        Profiles().Release();
        ASSERT_TRUE(Profiles().Load());
        Texts().Clear();
        std::ifstream delivered(std::string(BELLTIDE_SOURCE_DIR) + "/Belltide/resources/local.dat",
                                std::ios::binary);
        std::stringstream bytes;
        bytes << delivered.rdbuf();
        ASSERT_TRUE(Texts().LoadFile(handset_.WriteFile("local.dat", bytes.str()), "English"));
        Texts().UsePictures("HH:mm:ss", "dd.MM.yyyy");
        FILETIME now{};
        ASSERT_TRUE(SystemTimeToFileTime(FixedNow(), &now));
        clock_.SetLocal(now);
        ASSERT_TRUE(OpenDisplay(width, height));
        MakeProbe();
    }
    void TearDown() override {
        // The shell's bars too, so the next screen size gets its own.
        for (HWND window : GetTopLevelWindows()) DestroyWindow(window);
        Pump();
        CloseDisplay();
        Profiles().Release();
    }

    // The phone's profiles in catalogue order: Normal, Silent, Meeting.
    static void WriteProfiles() {
        const struct {
            const char* key;
            uint32_t order;
        } profiles[] = {{"Meeting", 2}, {"Normal", 0}, {"Silent", 1}};
        for (const auto& p : profiles) {
            HKEY key = 0;
            ASSERT_EQ(
                RegCreateKey(HKEY_CURRENT_USER, std::string(kProfilesKey) + "\\" + p.key, &key),
                kErrorSuccess);
            ASSERT_EQ(RegWriteDword(key, "Order", p.order), kErrorSuccess);
            ASSERT_EQ(RegWriteString(key, "Name", p.key), kErrorSuccess);
            RegCloseKey(key);
        }
    }

    // Opens the entry's editor and runs the script on its form; the editor's result.
    intptr_t RunEditor(StorageItem& entry, std::function<void(HWND)> script) {
        script_ = std::move(script);
        PostMessage(probe_, kProbeMessage, 0, 0);
        SetTimer(probe_, kTimeoutTimer, kTimeoutMs, nullptr);
        intptr_t result = Edit(entry, nullptr, clock_);
        KillTimer(probe_, kTimeoutTimer);
        script_ = nullptr;
        return result;
    }

    // Keeps the screen as a picture under the build folder for a person to look at.
    static void KeepScreenshot(const std::string& name) {
        UpdateAllWindows();
        std::string png;
        ASSERT_TRUE(EncodePng(*ScreenSurface(), &png));
        std::filesystem::path folder =
            std::filesystem::path(BELLTIDE_BUILD_DIR) / "Belltide" / "editor" / "screenshots";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / (name + ".png"), std::ios::binary) << png;
    }

    TempHandset handset_;
    // The editor's now, and that of the entries a test makes.
    ManualClock clock_;

  private:
    static LRESULT ProbeProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<EditorTest*>(GetWindowLongPtr(window, GWL_USERDATA));
        HWND dialog = FindWindow(WC_DIALOG, nullptr);
        if (code == kProbeMessage && self && self->script_) {
            if (!dialog)
                ADD_FAILURE() << "the editor did not open";
            else
                self->script_(dialog);
            return 0;
        }
        if (code == WM_TIMER && wParam == kTimeoutTimer) {
            ADD_FAILURE() << "the editor was left open";
            if (dialog) EndDialog(dialog, kLeftOpen);
            return 0;
        }
        return DefWindowProc(window, code, wParam, lParam);
    }
    void MakeProbe() {
        WNDCLASS probeClass;
        probeClass.windowProc = ProbeProc;
        probeClass.className = "EditorTestProbe";
        WNDCLASS existing;
        if (!GetClassInfo(nullptr, probeClass.className, &existing)) {
            ASSERT_TRUE(RegisterClass(&probeClass));
        }
        probe_ = CreateWindowEx(0, probeClass.className, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(probe_, nullptr);
        SetWindowLongPtr(probe_, GWL_USERDATA, reinterpret_cast<intptr_t>(this));
    }

    std::function<void(HWND)> script_;
    HWND probe_ = nullptr;
};

}  // namespace belltide::testing
