// Small helpers shared by the handset command's subcommands: option parsing, messages,
// finding the handset to work on, and JSON text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "handset/commands.h"
#include "platform/kernel/types.h"

namespace handset::cli {

// Exit status for a failure that is not misuse (no handset, a store that cannot be read).
inline constexpr int kFailure = 1;

struct OptionSpec {
    const char* name;  // "--json"
    bool takesValue;   // "--zone +01:00" or "--zone=+01:00"
};

struct ParsedArgs {
    std::set<std::string> flags;
    std::map<std::string, std::string> values;
    std::vector<std::string> positionals;
    bool help = false;  // --help or -h

    bool Has(const std::string& name) const { return flags.count(name) != 0; }
};

// Splits args into options and positionals. "--" ends the options; "-5:00" style words that
// start with a digit after the dash count as positionals. With stopAtFirstPositional, every
// word from the first positional on is a positional (for commands that hand a command line
// on). False with *error set for an unknown option or a missing value.
bool ParseArgs(const Args& args, std::initializer_list<OptionSpec> options,
               bool stopAtFirstPositional, ParsedArgs* parsed, std::string* error);

// The front every subcommand shares: ParseArgs, misuse for a bad option, the help text for
// --help. False when that already answered the command; *status is then its exit status.
bool ParseCommand(const char* command, const Args& args, std::initializer_list<OptionSpec> options,
                  void (*printHelp)(), ParsedArgs* parsed, int* status,
                  bool stopAtFirstPositional = false);

// "handset COMMAND: message (see handset COMMAND --help)" on stderr; returns kMisuse.
int Misuse(const char* command, const std::string& message);
// "handset COMMAND: message" on stderr; returns kFailure.
int Fail(const char* command, const std::string& message);

// The folder ./run makes its handset in, below the project folder.
inline constexpr const char* kRunDevice = "handset-device";

// Makes the handset to work on known to the services: $HANDSET_ROOT (set by --root too),
// else the nearest ancestor of the current folder holding ".handset/", else ./handset-device
// when it holds one; what was found is then put into HANDSET_ROOT. False with a message on
// stderr when none names a handset.
bool PrepareHandset(const char* command);
// What every command does first on the handset it found, before anything else (the handset
// command finishes what an installer that was killed left half done).
void SetPreparedHook(void (*hook)());

// The text as a JSON string literal, quotes included. Bytes that are not valid UTF-8 are
// written as U+FFFD so the output always parses.
std::string JsonString(std::string_view text);

// The text as it may appear in text output: control characters (C0, DEL and C1) become
// \n, \r, \t or \xHH (\u0085 and the like for C1), and bytes that are no UTF-8 become \xHH, so
// no name or file content can start a line of its own or drive the terminal. Everything else,
// backslashes included, is shown as it is; JSON output uses JsonString instead.
std::string PrintableText(std::string_view text);

// A calendar record as "YYYY-MM-DD HH:MM:SS.mmm", written field by field so that even a
// record no clock would accept shows what it holds.
std::string FormatSystemTime(const SYSTEMTIME& time);
// A moment as people type it: "YYYY-MM-DD HH:MM", with seconds and milliseconds optional.
bool ParseUserMoment(std::string_view text, FILETIME* moment);
inline constexpr const char* kUserMomentForms =
    "accepted: \"YYYY-MM-DD HH:MM\", \"YYYY-MM-DD HH:MM:SS\", \"YYYY-MM-DD HH:MM:SS.mmm\"";
bool IsEmptySystemTime(const SYSTEMTIME& time);

// Zone texts "+01:00", "-05:30", "+00:00"; parsing accepts "±H:MM" and "±HH:MM" up to 14:00.
std::string FormatZone(int32_t zoneMinutes);
bool ParseZone(std::string_view text, int32_t* zoneMinutes);

}  // namespace handset::cli
