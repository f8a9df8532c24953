// handset boot / reset: what the phone does after a reset.
#include <cstdio>
#include <string>
#include <vector>

#include "handset/autoprof/profile_state.h"
#include "handset/cli_util.h"
#include "platform/kernel/files.h"
#include "platform/kernel/process.h"
#include "platform/kernel/state_lock.h"
#include "platform/notify/notify.h"
#include "platform/shell/shell.h"
#include "platform/shell/shortcut.h"

namespace handset::cli {
namespace {

// Two subcommands with one common ending: both refuse stray arguments, ask PrepareHandset for a
// handset, and finish in StartStartUpPrograms, whose result is the exit status. A reset first
// clears what the notification store lists, so nothing armed before it is left to the boot, save
// what cannot be cleared. The boot sequence settles an interrupted profile switch before it starts
// the first program. A shortcut that fails is reported on stderr and counted, and the loop goes on
// to the next one.
const char kBootHelp[] =
    "usage: handset boot\n\n"
    "Starts the target of every shortcut (*.lnk) in \\Windows\\StartUp with an empty command\n"
    "line, as the phone does after a reset, and prints each start. A shortcut holds one line:\n"
    "the length of the quoted target, '#', and the target in quotation marks.\n";

const char kResetHelp[] =
    "usage: handset reset\n\n"
    "A reset of the phone: discards every notification in the notification store (timed and\n"
    "system-event ones alike, as a phone that lost power loses what was armed), then boots\n"
    "(see handset boot --help). Files, the registry, the clock and the profile history are kept,\n"
    "and so are the starts the notification service had already claimed: its next start makes\n"
    "them.\n";

// What a boot finds of a profile switch a power cut stopped: its history line is written.
void FinishInterruptedSwitch() {
    // Held until this function returns, so the lock covers FinishProfileSwitch and is gone before
    // programs are started. Without the lock the step is skipped and the boot goes on.
    StateLock lock("profile");
    if (lock.Held()) FinishProfileSwitch();
}

int StartStartUpPrograms() {
    FinishInterruptedSwitch();
    std::string startUp;
    (void)GetSpecialFolderPath(kFolderStartUp, &startUp);  // a folder the shell names
    std::vector<std::string> names;
    // When nothing matches, names stays empty, the loop does nothing and the boot succeeds.
    FindFiles(startUp, "*.lnk", &names);
    int failures = 0;
    for (const std::string& name : names) {
        std::string text, target, why;
        if (!ReadShortcut(startUp + "\\" + name, &text, &why)) {
            std::fprintf(stderr, "handset boot: %s %s\n", PrintableText(name).c_str(),
                         PrintableText(why).c_str());
            ++failures;
            continue;
        }
        if (!ShortcutTarget(text, &target)) {
            std::fprintf(stderr, "handset boot: %s is no shortcut\n", PrintableText(name).c_str());
            ++failures;
            continue;
        }
        if (CreateProcess(target, "")) {
            std::printf("started %s\n", PrintableText(target).c_str());
        } else {
            std::fprintf(stderr, "handset boot: cannot start %s (error %u)\n",
                         PrintableText(target).c_str(), GetLastError());
            ++failures;
        }
    }
    // One bad shortcut among five gives kFailure, although the other four targets were started.
    return failures == 0 ? 0 : kFailure;
}

int Boot(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    // Usage and --help are settled before PrepareHandset, so both work where there is no handset.
    if (!ParseArgs(args, {}, false, &parsed, &error)) return Misuse("boot", error);
    if (parsed.help) return std::fputs(kBootHelp, stdout), 0;
    if (!parsed.positionals.empty()) return Misuse("boot", "takes no arguments");
    if (!PrepareHandset("boot")) return kFailure;
    return StartStartUpPrograms();
}

int Reset(const Args& args) {
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, {}, false, &parsed, &error)) return Misuse("reset", error);
    if (parsed.help) return std::fputs(kResetHelp, stdout), 0;
    if (!parsed.positionals.empty()) return Misuse("reset", "takes no arguments");
    if (!PrepareHandset("reset")) return kFailure;
    std::vector<NotificationEntry> entries;
    // The handles are collected before the first one is cleared, so clearing does not change the
    // list being walked. Whatever the started programs arm comes after this list was taken and is
    // kept.
    ListNotifications(&entries);
    // One that cannot be cleared stays, as "handset notifications" then shows.
    for (const NotificationEntry& entry : entries) (void)ClearNotification(entry.handle);
    return StartStartUpPrograms();
}

}  // namespace

HANDSET_SUBCOMMAND(boot, "boot", "start what the StartUp folder names, as after a reset", Boot);
HANDSET_SUBCOMMAND(reset, "reset", "discard the armed notifications, then boot", Reset);

}  // namespace handset::cli
