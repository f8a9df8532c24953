// Belltide on a German phone: the delete question on the screen offers the phone's own
// answers, Ja and Nein, drawn on the soft keys as any German soft-key bar draws them.
#include <gtest/gtest.h>

#include "platform/shell/message_box.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/shell/shell_metrics.h"
#include "platform/ui/shell/softkey_bar.h"
#include "testing/app_road_support.h"
#include "testing/app_screen_support.h"

namespace belltide::apptest {
namespace {

using Pixels = std::vector<uint32_t>;

// Runs the installed program on a handset set to German and compares the bottom rows of its
// screen, pixel for pixel, with a soft-key bar drawn in the test's own process. SoftKeyRows cuts
// the same strip from both surfaces, row by row from the top of the bar, and BarWith builds the
// reference. The saved schedule file then shows whether each answer was acted on: unchanged after
// No, down to its header after Yes.
Pixels SoftKeyRows(const handset::Surface& surface) {
    Pixels pixels;
    const int height = surface.height;
    for (int y = height - handset::SoftKeyBarHeight(); y < height; ++y)
        for (int x = 0; x < surface.width; ++x) pixels.push_back(surface.Row(y)[x]);
    return pixels;
}

// The bar a full-screen window with the two captions shows, drawn in this process.
Pixels BarWith(const char* left, const char* right) {
    // The same size as the phone's screen must be used here, or the two strips would differ in
    // length and never compare equal.
    EXPECT_TRUE(handset::OpenDisplay(240, 320));
    handset::SHInitExtraControls();
    handset::WNDCLASS existing, windowClass;
    windowClass.windowProc = handset::DefWindowProc;
    windowClass.background = handset::GetSysColorBrush(handset::COLOR_WINDOW);
    windowClass.className = "GermanBarSample";
    // A window class stays registered for the process and this function runs twice, so the second
    // call finds it and skips the registration.
    if (!handset::GetClassInfo(nullptr, windowClass.className, &existing))
        handset::RegisterClass(&windowClass);
    handset::HWND window = handset::CreateWindowEx(
        0, "GermanBarSample", "Belltide", handset::WS_VISIBLE, handset::CW_USEDEFAULT,
        handset::CW_USEDEFAULT, handset::CW_USEDEFAULT, handset::CW_USEDEFAULT, nullptr, nullptr,
        nullptr, nullptr);
    handset::SetForegroundWindow(window);
    handset::HMENU menu = handset::CreateMenu();
    handset::AppendMenu(menu, handset::MF_STRING, handset::kIdYes, left);
    handset::AppendMenu(menu, handset::MF_STRING, handset::kIdNo, right);
    handset::SHMENUBARINFO bar;
    bar.hwndParent = window;
    bar.dwFlags = handset::SHCMBF_MENUHANDLE;
    bar.menu = menu;
    EXPECT_TRUE(handset::SHCreateMenuBar(&bar));
    // Queued messages first, then the paints, so the bar is fully drawn before its pixels are
    // read.
    handset::DispatchPendingMessages();
    handset::UpdateAllWindows();
    Pixels pixels = SoftKeyRows(*handset::ScreenSurface());
    // The pixels are already copied, so windows and display can go; closing the display lets the
    // next call open its own.
    handset::DestroyWindow(bar.hwndMB);
    handset::DestroyWindow(window);
    handset::DispatchPendingMessages();
    handset::CloseDisplay();
    return pixels;
}

TEST(AppGerman, TheDeleteQuestionOffersJaAndNeinOnTheSoftKeys) {
    AppHandset phone;
    ASSERT_EQ(phone.Handset({"locale", "set", "German"}).status, 0);
    ASSERT_TRUE(phone.Start());
    phone.Keys({"F1"});
    phone.Keys({"F1"});  // Neu, Fertig: one entry
    // The save is waited for, not assumed. More than 8 bytes means the file holds an entry besides
    // its header.
    ASSERT_TRUE(handset::testing::Eventually(
        [&] { return handset::testing::ReadFile(phone.AppFolder() + "/storage.dat").size() > 8; },
        std::chrono::seconds(30)));
    const std::string saved = handset::testing::ReadFile(phone.AppFolder() + "/storage.dat");

    phone.Keys({"F2", "Enter"});  // Menü, Löschen
    const Pixels question = SoftKeyRows(phone.Shot("german_delete_question"));
    EXPECT_EQ(question, BarWith("Ja", "Nein"));
    // Shows that the comparison can tell captions apart; a strip that looked the same with any
    // text would pass the line above.
    EXPECT_NE(question, BarWith("Yes", "No"));

    phone.Keys({"F2"});  // Nein
    EXPECT_EQ(handset::testing::ReadFile(phone.AppFolder() + "/storage.dat"), saved);
    // No closed the question, so the whole path through the menu is typed again.
    phone.Keys({"F2", "Enter", "F1"});  // Menü, Löschen, Ja
    EXPECT_TRUE(handset::testing::Eventually(
        [&] { return handset::testing::ReadFile(phone.AppFolder() + "/storage.dat").size() == 8; },
        std::chrono::seconds(30)));
    phone.Keys({"F2", "Down", "Down", "Enter"});  // Menü (on Über, the list empty), Beenden
    EXPECT_EQ(phone.WaitExit(), 0);
}

}  // namespace
}  // namespace belltide::apptest
