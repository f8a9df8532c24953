// handset status and handset stop: what runs on the handset, and stopping it as ./run does
// when it ends.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "handset/running.h"
#include "handset/schedule_armed.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/notify/notify.h"

namespace handset::cli {

namespace {

void PrintStatusHelp() {
    std::printf(
        "usage: handset status [--json]\n\n"
        "Shows what runs on the handset: the notification service and the program that\n"
        "shows the handset's screen (Belltide), each with its process id, the ./run that\n"
        "holds the handset, and the next switch the service is to start: its moment, the\n"
        "program and the profiles it switches to. Exits with 0 whether or not anything runs.\n"
        "--json prints one object (the fields are listed in docs/cli.md).\n");
}

void PrintStopHelp() {
    std::printf(
        "usage: handset stop\n\n"
        "Stops what runs on the handset, as ./run does when it ends: the ./run that holds\n"
        "the handset (which stops what it started), the program that shows the screen and\n"
        "the notification service. Each is sent SIGTERM, and SIGKILL when it has not ended\n"
        "10 seconds later. The schedule and what is armed stay; nothing fires until a\n"
        "service runs again. Prints what it stopped; exits with 1 when something could not\n"
        "be stopped.\n");
}

// The timed notification that starts first, with the profiles its event file names.
struct NextSwitch {
    FILETIME at;
    std::string program;
    // Stays empty when the event file yields no names; the text output then leaves the list out.
    std::vector<std::string> profiles;
};

// Goes through all armed notifications and keeps the earliest time-triggered one. A list that
// cannot be read gives the same empty result as a list without such an entry, so RunStatus shows
// both as no next switch.
std::optional<NextSwitch> FindNextSwitch() {
    std::vector<NotificationEntry> entries;
    if (!ListNotifications(&entries)) return std::nullopt;
    std::optional<NextSwitch> next;
    for (const NotificationEntry& entry : entries) {
        FILETIME at;
        // The conversion also fills at, which the comparison below needs; an entry whose start
        // does not convert is passed over.
        if (entry.type != kTriggerTime || !SystemTimeToFileTime(entry.start, &at)) continue;
        // On equal moments the entry listed first stays: with starts 10, 8 and 8 the second entry
        // wins and the third is skipped.
        if (next && next->at <= at) continue;
        // The whole value is replaced, with an empty profile list, so no names of an earlier
        // candidate are left in it.
        next = NextSwitch{at, entry.application, {}};
        EventFileProfiles(EventFileOfArguments(entry.arguments), &next->profiles);
    }
    return next;
}

// An empty string stands for a root that was not found, so the status can still be printed.
std::string Root() {
    std::string root;
    return FindDeviceRoot(&root) ? root : std::string();
}

// Process id 0 means "not running" throughout RunningProgram; in JSON it becomes null, so the key
// is there either way.
void PidJson(const RunningProgram& program, JsonWriter* out) {
    if (program.pid == 0) {
        out->Null();
    } else {
        out->Integer(program.pid);
    }
}

int RunStatus(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand("status", args, {{"--json", false}}, PrintStatusHelp, &parsed, &status)) {
        return status;
    }
    if (!parsed.positionals.empty()) {
        return Misuse("status", "unexpected argument '" + parsed.positionals[0] + "'");
    }
    if (!PrepareHandset("status")) return kFailure;
    const RunningOnHandset running = FindRunning();
    const std::optional<NextSwitch> next = FindNextSwitch();
    if (parsed.Has("--json")) {
        JsonWriter out;
        out.BeginObject().Key("handset").String(Root());
        out.Key("service_pid");
        PidJson(running.service, &out);
        out.Key("application_pid");
        PidJson(running.application, &out);
        out.Key("application");
        // The process id decides, not the name: without a running application the value is passed
        // as a null pointer.
        out.StringOrNull(running.application.pid ? &running.application.program : nullptr);
        out.Key("run_pid");
        PidJson(running.run, &out);
        out.Key("next_switch");
        if (!next) {
            out.Null();
        } else {
            out.BeginObject().Key("at").Moment(next->at).Key("program").String(next->program);
            out.Key("profiles").BeginArray();
            for (const std::string& profile : next->profiles) out.String(profile);
            // The first End closes the profiles array, the second the next_switch object; the
            // outer object is closed after the branch.
            out.End().End();
        }
        out.End().Print();
        return 0;
    }
    // The column is 21 wide because the longest label, "notification service:", has 21 characters.
    // A longer label would push its value out of line.
    std::printf("%-21s %s\n", "handset:", PrintableText(Root()).c_str());
    const auto line = [](const char* what, const RunningProgram& program, bool withProgram) {
        if (program.pid == 0) {
            std::printf("%-21s not running\n", what);
        } else if (withProgram) {
            std::printf("%-21s %s (pid %d)\n", what, PrintableText(program.program).c_str(),
                        program.pid);
        } else {
            std::printf("%-21s pid %d\n", what, program.pid);
        }
    };
    line("notification service:", running.service, false);
    line("application:", running.application, true);
    // Unlike the service and the application, a missing ./run gets no line at all.
    if (running.run.pid != 0) line("./run:", running.run, false);
    if (!next) {
        std::printf("%-21s none armed\n", "next switch:");
    } else {
        std::string profiles;
        for (const std::string& profile : next->profiles) {
            // The first name is led in by a colon and the later ones by commas: Home and Work
            // become ": Home, Work", which follows the moment directly.
            profiles += (profiles.empty() ? ": " : ", ") + PrintableText(profile);
        }
        std::printf("%-21s %s%s (by %s)\n", "next switch:", FormatMoment(next->at).c_str(),
                    profiles.c_str(), PrintableText(next->program).c_str());
        // An armed switch needs a running service to start it, so its absence is pointed out under
        // the switch. The empty label keeps the text in the value column.
        if (running.service.pid == 0) {
            std::printf("%-21s it fires once a notification service runs (handset run)\n", "");
        }
    }
    return 0;
}

// Applies to each wait on its own: StopOne may wait this long after SIGTERM and again after
// SIGKILL, about 20 seconds for one program.
constexpr int kGraceMs = 10'000;

int OpenPidFd(int pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// ESRCH means that the process has already ended. That counts as success, since the AwaitEnd that
// follows sees the end at once.
bool SendSignal(int pidFd, int signal) {
    return syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0) == 0 || errno == ESRCH;
}

// True when the process ended within the time.
bool AwaitEnd(int pidFd, int timeoutMs) {
    // A pidfd becomes readable when its process ends, which also works for processes that are not
    // children of this one, where waitpid would not.
    pollfd ended{pidFd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&ended, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        // 0 is a timeout and a negative value a failed poll; neither shows that the process ended.
        return ready > 0;
    }
}

// Stops one program: its number is held (a pidfd) before it is checked to be still the same
// program, so the signal can never reach a process that took the number over since.
bool StopOne(const char* what, const RunningProgram& program, bool (*still)(int)) {
    const int pidFd = OpenPidFd(program.pid);
    if (pidFd < 0) return true;  // ended already
    bool stopped = true;
    // When the check says that the number now belongs to something else, no signal is sent and
    // nothing is printed. The result stays true, since the program that was to be stopped is gone.
    if (still(program.pid)) {
        stopped = SendSignal(pidFd, SIGTERM) && AwaitEnd(pidFd, kGraceMs);
        // Reached when SIGTERM could not be sent or the wait ran out. If SIGKILL cannot be sent
        // either, stopped stays false and the program is reported as not ended.
        if (!stopped && SendSignal(pidFd, SIGKILL)) stopped = AwaitEnd(pidFd, kGraceMs);
        if (stopped) {
            std::printf("stopped %s (pid %d)\n", what, program.pid);
        } else {
            std::fprintf(stderr, "handset stop: %s (pid %d) did not end\n", what, program.pid);
        }
    }
    close(pidFd);
    return stopped;
}

// Stops ./run first, then the application, then the service. The results are joined with &=, which
// does not short-circuit, so a program that will not end does not keep the later ones from being
// tried; it only turns the exit status into a failure.
int RunStop(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand("stop", args, {}, PrintStopHelp, &parsed, &status)) return status;
    if (!parsed.positionals.empty()) {
        return Misuse("stop", "unexpected argument '" + parsed.positionals[0] + "'");
    }
    if (!PrepareHandset("stop")) return kFailure;
    bool stopped = true;
    RunningOnHandset running = FindRunning();
    if (running.run.pid == 0 && running.application.pid == 0 && running.service.pid == 0) {
        std::printf("nothing runs on this handset\n");
        return 0;
    }
    // ./run stops what it started itself; what is left after it (or runs without it) next.
    if (running.run.pid != 0) {
        stopped &= StopOne("./run", running.run, IsRunStill);
        // The first answer is out of date once ./run has ended, as it may have taken the
        // application and the service with it. Looking again leaves only what still runs for the
        // steps below.
        running = FindRunning();
    }
    if (running.application.pid != 0) {
        // A program ending just then may no longer name its file.
        const std::string& program = running.application.program;
        const std::string what =
            "the application" + (program.empty() ? "" : " " + PrintableText(program));
        stopped &= StopOne(what.c_str(), running.application, IsApplicationStill);
    }
    if (running.service.pid != 0) {
        stopped &= StopOne("the notification service", running.service, IsServiceStill);
    }
    return stopped ? 0 : kFailure;
}

}  // namespace

// The first argument becomes part of a static variable's name, so the two registrations in this
// file need different ones.
HANDSET_SUBCOMMAND(status, "status", "show what runs on the handset and the next switch",
                   RunStatus);
HANDSET_SUBCOMMAND(stop, "stop", "stop what runs on the handset, as ./run does when it ends",
                   RunStop);

}  // namespace handset::cli
