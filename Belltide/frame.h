// The application frame: start-up and its failures, the main window with its soft-key menu,
// the commands, the re-arm step and shutdown. Everything runs on the one user-interface
// thread; the process-wide state below lives from start-up to exit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Belltide/pp_item.h"
#include "TickworkLib/calculate_events.h"
#include "common/schedule_change.h"
#include "platform/kernel/module.h"
#include "platform/kernel/mutex.h"
#include "platform/ui/window.h"

namespace belltide {

inline constexpr const char* kEngineFileName = "Belltide.dll";
inline constexpr const char* kBackupSuffix = ".bak";
// The two start-up texts that cannot come from the text table.
inline constexpr const char* kNoTextFileMessage = "Can't find resource file!";
inline constexpr const char* kNoProfilesMessage = "Can't load profile information!";
inline constexpr const char* kStartupCaption = "Info";
inline constexpr int kEngineMissingExitCode = -1;
// The text table or the catalogue could not be loaded: the fixed message is shown, the cause
// goes to standard error, and the program ends with this.
inline constexpr int kStartupFailedExitCode = 1;

struct AppFrame {
    handset::HINSTANCE instance = nullptr;
    handset::HWND mainWindow = nullptr;
    handset::HWND menuBar = nullptr;
    handset::HMENU softKeyMenu = nullptr;
    handset::ModuleHandle engine = nullptr;
    CalculateEventsFn calculateEvents = nullptr;
    // How the engine's runs ended, when the library tells (an older one does not).
    ArmingOutcomeFn armingOutcome = nullptr;
    // Timer ticks left for the answer to the last request to arm.
    int armingAnswerTicks = 0;
    handset::HICON classIcon = nullptr;
    std::unique_ptr<PPList> schedule;
    // "storage.dat" was there but not read whole: copy it aside before the first save.
    bool backupPending = false;
    // "storage.dat" is there but could not be read at all: nothing is saved over it (and no
    // copy of it is made) until a later attempt reads it.
    bool scheduleUnreadable = false;
    bool startupFailed = false;  // the start ended on a failure it showed
    // The version of "storage.dat" the list holds: the one read at start-up or since, or the
    // one its last save wrote.
    ScheduleStamp scheduleStamp;
    // Taken by each command that changes the list, from its start (its editor or question
    // included) until its save (see frame_reload.cpp).
    std::unique_ptr<ScheduleChangeLock> changeLock;
    // A command is changing the list: it is not read again meanwhile.
    bool changing = false;
    // Held while this instance runs, so a second start finds it (see frame_instance.cpp).
    handset::NamedMutex instanceMutex;
    std::string className;
    // Brings the screen up; called before the first window or message box. A second instance
    // ends before it, so it never shows anything.
    bool (*openScreen)() = nullptr;
    bool screenOpen = false;
};

AppFrame& Frame();

// Program entry: the exit code (0 when start-up failed, -1 without the engine, else the quit
// message's code).
int BelltideMain(handset::HINSTANCE instance, int show);

// Start-up (frame_startup.cpp).
bool InitInstance(handset::HINSTANCE instance, int show);
bool EnsureScreen();
// A row for each entry of the schedule, in schedule order, the rows sorted by the schedule's
// Compare and row 0 selected; false when a row could not be inserted.
bool FillList();
void StartupMessage(const char* text, const char* caption);

// Single instance across the handset's processes (instance_claim.h, frame_instance.cpp).
void WatchForSecondInstance(handset::HWND mainWindow);
// Posted to the main window when a second start has left its request.
inline constexpr uint32_t kFrontRequestMessage = handset::WM_USER + 0x18;
void HandleFrontRequest(handset::HWND mainWindow);
// Posted to the main window when "storage.dat" was replaced (by this program's own save too).
inline constexpr uint32_t kScheduleChangedMessage = handset::WM_USER + 0x19;
// The main window's timer; true when it was the look for a second start (used only when the
// request cannot be watched for).
bool HandleInstanceTimer(handset::HWND mainWindow, handset::WPARAM timerId);
void StopWatchingForSecondInstance(handset::HWND mainWindow);

// Main window (frame_window.cpp).
bool RegisterMainWindowClass(const std::string& className);
handset::LRESULT MainWindowProc(handset::HWND, uint32_t, handset::WPARAM, handset::LPARAM);
bool CreateMenuBar(handset::HWND window);
void RefreshMenuState();

// Commands (frame_commands.cpp).
void CommandNew();
void CommandEdit();
void CommandDelete();
void CommandToggle();
void CommandAbout();
void CommandExit();
// A schedule saved by another writer (frame_reload.cpp). Reads "storage.dat" again when the
// version on disk is not the one the list holds, keeping the selected entry selected; false
// while it cannot be read (what is shown stays).
bool ReloadChangedSchedule();
// Held by a command from its start until its change is saved: takes the change lock, reads a
// schedule another writer saved meanwhile, and keeps the list from being read again until the
// command ends.
class ScheduleChange {
  public:
    ScheduleChange();
    ~ScheduleChange();
    ScheduleChange(const ScheduleChange&) = delete;
    ScheduleChange& operator=(const ScheduleChange&) = delete;
};
// Saves the schedule and, only when that worked, asks the engine to re-arm. A failed save is
// told to the user; the change stays in memory and in the list.
[[nodiscard]] bool SaveAndReArm();
// Copies an incompletely read "storage.dat" aside once, before it is first replaced.
bool KeepUnreadSchedule();
// When "storage.dat" could not be read: reads it again and, if that works now, takes its
// entries into the schedule and the list ahead of the ones made meanwhile. False while it
// still cannot be read.
bool AdoptReadableSchedule();
// The message that "storage.dat" cannot be read.
void TellScheduleUnreadable();
// Asks the engine to re-arm and watches, on the main window's timer, for how the run ends: one
// that could not arm is told to the user (what was armed before still stands).
void RequestArming();
// The main window's timer; true when it was the watch for the engine's answer.
bool HandleArmingTimer(handset::HWND mainWindow, handset::WPARAM timerId);

}  // namespace belltide
