// handset notifications: lists the notifications the handset's service holds.
#include <cstdio>
#include <string>
#include <vector>

#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "handset/notification_json.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"
#include "platform/notify/notify.h"

namespace handset::cli {

namespace {

// Loads every notification the platform reports into one vector and prints it as a table or a JSON
// list. RunNotifications settles the arguments first, then prepares the handset, fetches the
// entries and hands them to one of the two printers, which only read them. Printing starts after
// the whole list has arrived, so a failed read leaves no partial list on standard output.
constexpr const char* kName = "notifications";

void PrintHelp() {
    std::printf(
        "usage: handset notifications [--json]\n\n"
        "Lists every notification the handset holds, by handle: timed ones (started at\n"
        "their start time in handset local time) and event ones (started on a system event;\n"
        "event 1 is the time change). A header row names the columns: handle, type, when\n"
        "(the start time, or the event), program and its arguments as a JSON string.\n"
        "--json prints a list with one object a notification (the fields are listed in\n"
        "docs/cli.md).\n");
}

// A start time that counts as empty becomes a dash, so the WHEN column is not left blank.
std::string MomentText(const SYSTEMTIME& time) {
    return IsEmptySystemTime(time) ? "-" : FormatSystemTime(time);
}

// An empty vector still gives a valid document, an empty list, where the text form prints a
// sentence instead.
void PrintJson(const std::vector<NotificationEntry>& entries) {
    JsonWriter out;
    out.BeginArray();
    for (const NotificationEntry& entry : entries) NotificationJson(entry, &out);
    out.End().Print();
}

void PrintText(const std::vector<NotificationEntry>& entries) {
    if (entries.empty()) {
        std::printf("no notifications\n");
        return;
    }
    // The widths must match those of the row format below, or headings and columns drift apart.
    // Program and arguments have no fixed length, so they come last and unpadded.
    std::printf("%-6s %-5s %-23s %s %s\n", "HANDLE", "TYPE", "WHEN", "PROGRAM", "ARGUMENTS");
    for (const NotificationEntry& entry : entries) {
        // Only the event type shows its number, as in "event 1"; every other type shows its start
        // time.
        std::string when = entry.type == kTriggerEvent ? "event " + std::to_string(entry.event)
                                                       : MomentText(entry.start);
        // JSON quoting shows arguments with spaces or line breaks unambiguously.
        std::printf("%-6u %-5s %-23s %s %s\n", entry.handle,
                    NotificationTypeName(entry.type).c_str(), when.c_str(),
                    PrintableText(entry.application).c_str(), JsonString(entry.arguments).c_str());
    }
}

int RunNotifications(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    // On false the command is already settled, and status carries the exit code to return.
    if (!ParseCommand(kName, args, {{"--json", false}}, PrintHelp, &parsed, &status)) return status;
    if (!parsed.positionals.empty()) {
        return Misuse(kName, "unexpected argument '" + parsed.positionals[0] + "'");
    }
    if (!PrepareHandset(kName)) return kFailure;
    std::vector<NotificationEntry> entries;
    if (!ListNotifications(&entries)) {
        return Fail(kName,
                    "cannot read the notification store: " + DescribeFailure(GetLastError()));
    }
    if (parsed.Has("--json")) {
        PrintJson(entries);
    } else {
        PrintText(entries);
    }
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(notifications, "notifications", "list the handset's notifications",
                   RunNotifications);

}  // namespace handset::cli
