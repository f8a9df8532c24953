// One running instance per window class and title on the whole handset. On the phone a
// second start finds the first one's window and brings it to the front; here every program
// has its own window system, so the first instance holds a named mutex that every process of
// the handset sees, and a second start leaves a request file in the application folder that
// the first one picks up on a short timer.
#include <string>

#include "Belltide/frame.h"
#include "Belltide/text_table.h"
#include "common/helpers.h"
#include "platform/kernel/files.h"
#include "platform/ui/window.h"

namespace belltide {
namespace {

using namespace handset;

constexpr uintptr_t kFrontRequestTimer = 0xBE11;
constexpr uint32_t kFrontRequestPollMs = 250;
constexpr const char* kFrontRequestFile = "Belltide.front";

std::string FrontRequestPath() {
    return ApplicationFolder() + kFrontRequestFile;
}

void AnswerFrontRequest(HWND mainWindow) {
    if (!FileExists(FrontRequestPath())) return;
    DeleteFile(FrontRequestPath());
    ShowWindow(mainWindow, SW_SHOW);
    // While a modal dialog runs the main window is disabled and the dialog is in front.
    if (IsWindowEnabled(mainWindow)) SetForegroundWindow(mainWindow);
}

}  // namespace

bool ClaimSingleInstance(const std::string& className, const std::string& title) {
    bool alreadyExisted = false;
    std::string name = "Belltide.Instance\\" + className + "\\" + title;
    // A mutex that cannot be made says nothing about other instances: run.
    if (!Frame().instanceMutex.Create(name, false, &alreadyExisted)) return true;
    if (!alreadyExisted) return true;
    Frame().instanceMutex.Close();
    WriteWholeFile(FrontRequestPath(), "front\n");
    return false;
}

void WatchForSecondInstance(HWND mainWindow) {
    DeleteFile(FrontRequestPath());
    SetTimer(mainWindow, kFrontRequestTimer, kFrontRequestPollMs, nullptr);
}

bool HandleInstanceTimer(HWND mainWindow, WPARAM timerId) {
    if (timerId != kFrontRequestTimer) return false;
    AnswerFrontRequest(mainWindow);
    return true;
}

void StopWatchingForSecondInstance(HWND mainWindow) {
    KillTimer(mainWindow, kFrontRequestTimer);
}

}  // namespace belltide
