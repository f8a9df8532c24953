// The running instance's side of the single-instance rule (instance_claim.h). On the phone a
// second start finds the first one's window and brings it to the front; here every program
// has its own window system, so a second start leaves a request file in the application
// folder instead.
//
// The first instance learns of the file from the kernel: a watch thread sleeps on an inotify
// descriptor of the application folder and posts the main window a message when the request
// lands, so the answer needs no periodic look. The same watch tells the window when
// "storage.dat" was replaced, which is how a schedule saved by another writer is seen. Only
// when no watch can be made does the window fall back to looking on a timer.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "Belltide/frame.h"
#include "Belltide/instance_claim.h"
#include "Belltide/text_table.h"
#include "common/helpers.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/ui/window.h"

namespace belltide {
namespace {

using namespace handset;

constexpr uintptr_t kFrontRequestTimer = 0xBE11;
constexpr uint32_t kFrontRequestPollMs = 250;
void AnswerFrontRequest(HWND mainWindow) {
    if (!FileExists(FrontRequestPath())) return;
    (void)DeleteFile(FrontRequestPath());  // one left is answered again: the window comes up
    ShowWindow(mainWindow, SW_SHOW);
    // While a modal dialog runs the main window is disabled and the dialog is in front.
    if (IsWindowEnabled(mainWindow)) SetForegroundWindow(mainWindow);
}

// What a batch of inotify events names: the request file, the schedule (replaced by a save),
// or both when some were dropped.
struct Named {
    bool request = false;
    bool schedule = false;
};
Named NamedIn(const char* events, ssize_t length) {
    Named named;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->mask & IN_Q_OVERFLOW) return Named{true, true};
        if (event->len > 0 && std::strcmp(event->name, kFrontRequestFile) == 0)
            named.request = true;
        if (event->len > 0 && std::strcmp(event->name, kStorageFileName) == 0)
            named.schedule = true;
        at += ssize_t(sizeof(inotify_event)) + event->len;
    }
    return named;
}

class FrontRequestWatch {
  public:
    ~FrontRequestWatch() { Stop(); }

    bool Start(HWND window) {
        Stop();
        std::string folder = ApplicationFolder();
        if (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
        // The folder opened beneath the root, and watched through that descriptor: the watch
        // is on the folder that was checked, whatever its name comes to name.
        const int opened = OpenDeviceFile(folder, O_PATH | O_DIRECTORY);
        if (opened < 0) return false;
        const std::string watched = "/proc/self/fd/" + std::to_string(opened);
        notify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        const bool watching =
            notify_ >= 0 && stop_ >= 0 &&
            inotify_add_watch(notify_, watched.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) >= 0;
        close(opened);
        if (!watching) {
            CloseAll();
            return false;
        }
        window_ = window;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Stop() {
        if (thread_.joinable()) {
            uint64_t one = 1;
            if (write(stop_, &one, sizeof one) != ssize_t(sizeof one)) {
                // An eventfd write fails only when its counter is full, which means set already.
            }
            thread_.join();
        }
        CloseAll();
    }

  private:
    void Run() {
        alignas(inotify_event) char events[4096];
        pollfd waits[2] = {{notify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            if (poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waits[1].revents) return;
            if (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
            ssize_t length = read(notify_, events, sizeof events);
            if (length <= 0) continue;
            const Named named = NamedIn(events, length);
            if (named.request) PostMessage(window_, kFrontRequestMessage, 0, 0);
            if (named.schedule) PostMessage(window_, kScheduleChangedMessage, 0, 0);
        }
    }

    void CloseAll() {
        if (notify_ >= 0) close(notify_);
        if (stop_ >= 0) close(stop_);
        notify_ = stop_ = -1;
    }

    HWND window_ = nullptr;
    int notify_ = -1;
    int stop_ = -1;
    std::thread thread_;
};

FrontRequestWatch& Watch() {
    static FrontRequestWatch watch;
    return watch;
}

}  // namespace

void WatchForSecondInstance(HWND mainWindow) {
    // The watch comes first, so a request made from here on is seen; one left from before
    // this start is stale.
    bool watching = Watch().Start(mainWindow);
    (void)DeleteFile(FrontRequestPath());  // one left only brings the window up once
    if (!watching) SetTimer(mainWindow, kFrontRequestTimer, kFrontRequestPollMs, nullptr);
}

bool HandleInstanceTimer(HWND mainWindow, WPARAM timerId) {
    if (timerId != kFrontRequestTimer) return false;
    AnswerFrontRequest(mainWindow);
    // Without a watch, a schedule saved by another writer is looked for on the same beat.
    if (!Frame().changing) ReloadChangedSchedule();
    return true;
}

void HandleFrontRequest(HWND mainWindow) {
    AnswerFrontRequest(mainWindow);
}

void StopWatchingForSecondInstance(HWND mainWindow) {
    Watch().Stop();
    KillTimer(mainWindow, kFrontRequestTimer);
}

}  // namespace belltide
