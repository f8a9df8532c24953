// uigallery: each control of the handset's window system on a screen of its own. The left
// soft key goes to the next screen, the right one ends the program. With "--shot DIR" every
// screen is drawn off-screen in turn and written to DIR/<screen>-<width>x<height>.png.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "handset/uigallery/gallery_screens.h"
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"
#include "platform/screen/screen.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/html/html_view.h"
#include "platform/ui/menu.h"
#include "platform/ui/shell/screen_message_box.h"
#include "platform/ui/shell/shell_metrics.h"
#include "platform/ui/shell/softkey_bar.h"

namespace handset {
namespace {

constexpr uint16_t kNextCommand = 100;
constexpr uint16_t kExitCommand = 101;

// Capture is handed to the screens as a plain function pointer without arguments, so the screen
// index and folder reach it through these globals. An empty gShotFolder means the gallery runs
// interactively.
HWND gWindow = nullptr;
size_t gScreen = 0;
std::string gShotFolder;
bool gShotFailed = false;

// Titles and windows are brought up to date first, so that the surface holds the finished screen
// when it is encoded. The "message_box" screen at 240x320 goes to message_box-240x320.png in the
// folder. A picture that can't be encoded or written only sets gShotFailed, and the run carries on
// with the next screen.
void Capture() {
    RefreshTitleBar();
    UpdateAllWindows();
    const Surface* screen = ScreenSurface();
    std::string png;
    std::string path = gShotFolder + "/" + GalleryScreens()[gScreen].name + "-" +
                       std::to_string(screen->width) + "x" + std::to_string(screen->height) +
                       ".png";
    if (!EncodePng(*screen, &png) || !(std::ofstream(path, std::ios::binary) << png)) {
        std::fprintf(stderr, "uigallery: cannot write %s\n", path.c_str());
        gShotFailed = true;
    }
}

void ShowScreen(size_t index, bool shooting) {
    for (HWND child : GetChildren(gWindow)) DestroyWindow(child);
    // Set before build runs, because a modal screen calls Capture from inside build and Capture
    // takes the file name from this index.
    gScreen = index;
    const GalleryScreen& screen = GalleryScreens()[index];
    SetWindowText(gWindow, screen.title);
    RefreshTitleBar();
    screen.build(gWindow, shooting ? &Capture : nullptr);
    InvalidateRect(gWindow, nullptr, true);
}

LRESULT GalleryProc(HWND w, uint32_t code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
        case WM_COMMAND:
            // The remainder wraps the last screen round to the first: with 5 screens, index 4
            // gives (4 + 1) % 5 = 0.
            if (LOWORD(wParam) == kNextCommand)
                ShowScreen((gScreen + 1) % GalleryScreens().size(), false);
            if (LOWORD(wParam) == kExitCommand) DestroyWindow(w);
            return 0;
        case WM_USER + 1:
        case WM_USER + 2:
            RunGalleryPicture(w, code);
            return 0;
        // The Exit command only destroys the window; the quit message posted here is what ends
        // RunMessageLoop, with code 0.
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProc(w, code, wParam, lParam);
    }
}

bool CreateGalleryWindow() {
    WNDCLASS windowClass;
    windowClass.windowProc = GalleryProc;
    windowClass.background = GetSysColorBrush(COLOR_WINDOW);
    windowClass.className = "UiGallery";
    if (!RegisterClass(&windowClass)) return false;
    gWindow = CreateWindowEx(0, "UiGallery", "Gallery", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    if (!gWindow) return false;
    HMENU menu = CreateMenu();
    AppendMenu(menu, MF_STRING, kNextCommand, "Next");
    AppendMenu(menu, MF_STRING, kExitCommand, "Exit");
    SHMENUBARINFO bar;
    bar.hwndParent = gWindow;
    bar.dwFlags = SHCMBF_MENUHANDLE;
    bar.menu = menu;
    if (!SHCreateMenuBar(&bar)) return false;
    SetForegroundWindow(gWindow);
    return true;
}

// Runs the queue dry, as the loop does between key presses.
void Settle() {
    DispatchPendingMessages();
}

// Tries every screen even after one has failed and reports any failure in the exit status, 1
// instead of 0.
int ShootAll() {
    for (size_t i = 0; i < GalleryScreens().size(); ++i) {
        ShowScreen(i, true);
        Settle();
        // Screens that are not modal are pictured as they stand.
        std::string name = GalleryScreens()[i].name;
        // These three have already been pictured through whileShown while they were up. A second
        // Capture would write the same file name again, now without the closed menu, box or form.
        // A new modal screen has to be added here by name.
        if (name != "softkey_menu" && name != "message_box" && name != "long_form") Capture();
    }
    return gShotFailed ? 1 : 0;
}

}  // namespace
}  // namespace handset

int main(int argc, char** argv) {
    if (!handset::StartProgram("uigallery")) return 1;
    using namespace handset;
    std::string rest;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shot") == 0 && i + 1 < argc) {
            gShotFolder = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: uigallery [--headless] [--screen=WxH] [--shot DIR] | --version\n");
            return 0;
        } else if (AnswerVersionRequest("uigallery", argv[i])) {
            return 0;
        } else {
            // Everything not handled above is joined with spaces and left to ScreenOptionsFrom,
            // for example "--headless --screen=240x320 ".
            rest += std::string(argv[i]) + " ";
        }
    }
    ScreenOptions options = ScreenOptionsFrom(rest);
    // Shots need only a display of the wanted size, so StartScreen is left out; that is why the
    // ShootAll path below returns without StopScreen.
    bool opened =
        gShotFolder.empty() ? StartScreen(options) : OpenDisplay(options.width, options.height);
    if (!opened) {
        std::fprintf(stderr, "uigallery: no screen can be opened\n");
        return 1;
    }
    InstallScreenMessageBoxes();
    if (!SHInitExtraControls() || !InitHTMLControl(nullptr) || !CreateGalleryWindow()) {
        std::fprintf(stderr, "uigallery: the window system did not start\n");
        return 1;
    }
    if (!gShotFolder.empty()) return ShootAll();
    ShowScreen(0, false);
    int code = RunMessageLoop();
    StopScreen();
    return code;
}
