// Start-up: the text table, the single-instance test, the catalogue, the controls, the main
// window with its list, the schedule; then the engine bound from "Belltide.dll" beside the
// program, one re-arm, and the message loop.
#include <cstdio>
#include <string>

#include "Belltide/frame.h"
#include "Belltide/instance_claim.h"
#include "Belltide/list_view_ex.h"
#include "Belltide/profile_catalogue.h"
#include "Belltide/resources/app_resources.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"
#include "platform/shell/message_box.h"
#include "platform/ui/controls/common_controls.h"
#include "platform/ui/shell/busy_cursor.h"
#include "platform/ui/shell/shell_metrics.h"

namespace belltide {
namespace {

using namespace handset;

// Paths are built in buffers of 260 UTF-16 units on the phone; a longer one is refused.
constexpr size_t kMaxPath = 259;

void ShowBusy(bool busy) {
    SetCursor(busy ? LoadCursor(nullptr, IDC_WAIT) : nullptr);
}

bool InitControls() {
    if (!EnsureScreen() || !SHInitExtraControls()) return false;
    INITCOMMONCONTROLSEX request;
    request.dwICC = ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES | ICC_UPDOWN_CLASS;
    return InitCommonControlsEx(&request);
}

bool CreateMainWindow(const std::string& className) {
    AppFrame& frame = Frame();
    frame.classIcon = LoadIcon(frame.instance, kClassIconId);
    if (!RegisterMainWindowClass(className)) return false;
    frame.mainWindow = CreateWindowEx(
        0, className.c_str(), className.c_str(), WS_VISIBLE | WS_CLIPCHILDREN, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, frame.instance, nullptr);
    return frame.mainWindow != nullptr;
}

void LoadSchedule() {
    AppFrame& frame = Frame();
    frame.schedule = std::make_unique<PPList>();
    // Taken before the read: a save that lands meanwhile makes the next look read again.
    frame.scheduleStamp = StampOfSchedule(frame.schedule->path());
    LoadOutcome outcome = LoadOutcome::Missing;
    frame.schedule->Load(&outcome);
    frame.backupPending = outcome == LoadOutcome::BadHeader || outcome == LoadOutcome::Partial;
    frame.scheduleUnreadable = outcome == LoadOutcome::Unreadable;
}

void AbandonWindow() {
    AppFrame& frame = Frame();
    ScheduleList().Destroy();
    if (frame.schedule) frame.schedule->RemoveAll();
    DestroyWindow(frame.mainWindow);
    frame.mainWindow = nullptr;
}

int EngineMissing() {
    MessageBox(nullptr, Texts().Lookup(keys::kMsgNoEngine), Texts().AppName(),
               kMbOk | kMbIconError);
    // The program ends here: its pictures go, as they do on Exit.
    Profiles().Release();
    return kEngineMissingExitCode;
}

bool BindEngine() {
    AppFrame& frame = Frame();
    std::string path = ApplicationFolder() + kEngineFileName;
    if (handset::Utf16Length(path) > kMaxPath) return false;
    frame.engine = LoadLibrary(path);
    if (!frame.engine) return false;
    frame.calculateEvents =
        reinterpret_cast<CalculateEventsFn>(GetProcAddress(frame.engine, kCalculateEventsExport));
    frame.armingOutcome =
        reinterpret_cast<ArmingOutcomeFn>(GetProcAddress(frame.engine, kArmingOutcomeExport));
    return frame.calculateEvents != nullptr;
}

}  // namespace

AppFrame& Frame() {
    static AppFrame frame;
    return frame;
}

// Each entry gets a row at the next index, selected, in schedule order. The rows are sorted
// once, after the last: nothing is drawn or handled before the fill ends, and a stable sort
// of the rows in the order they came leaves them where sorting after every insertion leaves
// them (rows that compare equal stay in schedule order either way), while sorting after
// every insertion makes the start quadratic in the entries.
bool FillList() {
    ListViewEx& list = ScheduleList();
    int index = 0;
    for (StorageItem& entry : *Frame().schedule) {
        if (!list.InsertRow(index, &entry, true, false)) return false;
        ++index;
    }
    if (index > 0) {
        list.SortRows();
        list.SelectRow(0, true);
    }
    return true;
}

bool EnsureScreen() {
    AppFrame& frame = Frame();
    if (!frame.screenOpen) frame.screenOpen = frame.openScreen ? frame.openScreen() : true;
    return frame.screenOpen;
}

void StartupMessage(const char* text, const char* caption) {
    ShowBusy(false);
    EnsureScreen();
    MessageBox(nullptr, text, caption, kMbOk | kMbIconError);
}

// The fixed message says what failed; the cause is said beside it, and the start has failed.
void StartupFailure(const char* text, const char* what, uint32_t error) {
    std::fprintf(stderr, "Belltide.exe: %s: %s\n", what, handset::DescribeFailure(error).c_str());
    StartupMessage(text, kStartupCaption);
    Frame().startupFailed = true;
}

bool InitInstance(HINSTANCE instance, int show) {
    AppFrame& frame = Frame();
    frame.instance = instance;
    // The catalogue loads its pictures from the resources.
    RegisterAppResources();
    if (!Texts().Load()) {
        StartupFailure(kNoTextFileMessage, "cannot load the text table", GetLastError());
        return false;
    }
    frame.className = Texts().AppName();
    if (!ClaimSingleInstance(&frame.instanceMutex, frame.className, frame.className)) return false;
    if (!Profiles().Load()) {
        StartupFailure(kNoProfilesMessage, "cannot load the profile information", GetLastError());
        return false;
    }
    if (!InitControls() || !CreateMainWindow(frame.className)) return false;
    if (!ScheduleList().Create(frame.mainWindow)) {
        DestroyWindow(frame.mainWindow);
        frame.mainWindow = nullptr;
        return false;
    }
    LoadSchedule();
    if (!FillList()) {
        AbandonWindow();
        return false;
    }
    HWND list = ScheduleList().list();
    ShowWindow(list, SW_SHOW);
    SetFocus(list);
    ShowWindow(frame.mainWindow, show);
    SetForegroundWindow(frame.mainWindow);
    RefreshMenuState();
    WatchForSecondInstance(frame.mainWindow);
    return true;
}

int BelltideMain(HINSTANCE instance, int show) {
    ShowBusy(true);
    if (!InitInstance(instance, show)) {
        ShowBusy(false);
        return Frame().startupFailed ? kStartupFailedExitCode : 0;
    }
    if (!BindEngine()) return EngineMissing();
    // A schedule nobody can read re-arms to nothing: what is armed from it stays armed.
    if (Frame().scheduleUnreadable) {
        ShowBusy(false);
        TellScheduleUnreadable();
    } else {
        RequestArming();
    }
    ShowBusy(false);
    int exitCode = RunMessageLoop();
    AppFrame& frame = Frame();
    FreeLibrary(frame.engine);
    frame.engine = nullptr;
    frame.calculateEvents = nullptr;
    frame.armingOutcome = nullptr;
    return exitCode;
}

}  // namespace belltide
