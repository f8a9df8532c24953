/*
 * Gives the handset subcommands their common ground: reading arguments, finding the handset's
 * folder, reporting errors and turning times, zones and text into printable form. ParseCommand
 * splits the words into flags, values and positionals and settles help and misuse itself.
 * PrepareHandset then finds the handset, leaves its path in HANDSET_ROOT for the rest of the
 * process and runs the hook set with SetPreparedHook. Error messages go through PrintableText to
 * stderr, and Misuse and Fail return the status to exit with.
 */
#include "handset/cli_util.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/kernel/clock.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"

namespace handset::cli {

namespace {

// Names must match exactly; abbreviations are not taken. The pointer leads into the caller's own
// list, since copying an initializer_list copies no elements, and is good only while that list
// lives.
const OptionSpec* FindOption(std::initializer_list<OptionSpec> options, std::string_view name) {
    for (const OptionSpec& option : options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// "-5:00" is a zone, not an option.
bool LooksLikeOption(const std::string& word) {
    // A lone "-" is an ordinary word. "--" would pass as an option here, so ParseArgs looks for it
    // first.
    if (word.size() < 2 || word[0] != '-') return false;
    return !(word[1] >= '0' && word[1] <= '9');
}

// Handles the option at args[*i] and moves *i on when the value is the next word, so that
// ParseArgs does not read that word again. Help does not end the parsing: "--help --bogus" is
// still misuse when --bogus is unknown.
bool TakeOption(const Args& args, size_t* i, std::initializer_list<OptionSpec> options,
                ParsedArgs* parsed, std::string* error) {
    const std::string& word = args[*i];
    if (word == "--help" || word == "-h") {
        parsed->help = true;
        return true;
    }
    size_t equals = word.find('=');
    // Only the first '=' splits: "--name=a=b" gives the value "a=b", and "--name=" an empty one.
    // Without '=', substr(0, npos) is the whole word.
    std::string name = word.substr(0, equals);
    const OptionSpec* option = FindOption(options, name);
    if (option == nullptr) {
        *error = "unknown option '" + name + "'";
        return false;
    }
    if (!option->takesValue) {
        if (equals != std::string::npos) {
            *error = "option '" + name + "' takes no value";
            return false;
        }
        parsed->flags.insert(name);
        return true;
    }
    if (equals != std::string::npos) {
        parsed->values[name] = word.substr(equals + 1);
    } else if (*i + 1 < args.size()) {
        // The next word is the value whatever it looks like, even with a leading dash. A repeated
        // option keeps its last value.
        parsed->values[name] = args[++*i];
    } else {
        *error = "option '" + name + "' needs a value";
        return false;
    }
    return true;
}

// stat follows links, so a linked folder counts here; whether it may be used is left to
// StateFolderUsable.
bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries the folder, then each parent: "/a/b", "/a", "/". The path must be absolute, as getcwd
// gives it, because the walk ends at "/". The nearest handset wins.
bool FindHandsetAbove(std::string folder, std::string* root) {
    while (!folder.empty()) {
        if (IsFolder(folder + (folder == "/" ? "" : "/") + ".handset")) {
            *root = folder;
            return true;
        }
        if (folder == "/") break;
        size_t slash = folder.find_last_of('/');
        folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
    }
    return false;
}

// Length of the valid UTF-8 sequence at text[i], 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only begin overlong forms,
    // and leads above 0xF4 lie beyond Unicode, so none of them starts one.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    // The second byte settles the cases the lead leaves open: ED A0 80 would be the surrogate
    // U+D800, and A0 is above 9F, so it is refused, while E2 82 AC passes with length 3.
    unsigned char second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0);
    if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
    if (lead == 0xED && second > 0x9F) return 0;  // surrogate
    if (lead == 0xF0 && second < 0x90) return 0;  // overlong
    if (lead == 0xF4 && second > 0x8F) return 0;  // beyond U+10FFFF
    return length;
}

void AppendEscaped(char c, std::string* out) {
    switch (c) {
        case '"':
            *out += "\\\"";
            return;
        case '\\':
            *out += "\\\\";
            return;
        case '\n':
            *out += "\\n";
            return;
        case '\r':
            *out += "\\r";
            return;
        case '\t':
            *out += "\\t";
            return;
        default:
            break;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
        char code[8];
        std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
        *out += code;
    } else {
        *out += c;
    }
}

}  // namespace

bool ParseArgs(const Args& args, std::initializer_list<OptionSpec> options,
               bool stopAtFirstPositional, ParsedArgs* parsed, std::string* error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (optionsEnded) {
            parsed->positionals.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (LooksLikeOption(word)) {
            if (!TakeOption(args, &i, options, parsed, error)) return false;
        } else {
            parsed->positionals.push_back(word);
            // With stopAtFirstPositional, the words after the first positional are kept untouched,
            // dashes and all: "-v run -x" gives the flag -v and the positionals "run" and "-x".
            // Otherwise -x is read as an option too.
            optionsEnded = stopAtFirstPositional;
        }
    }
    return true;
}

// False means the command is over and the caller should exit with *status: 0 after help, the
// misuse status after a bad word. On true *status is not written.
bool ParseCommand(const char* command, const Args& args, std::initializer_list<OptionSpec> options,
                  void (*printHelp)(), ParsedArgs* parsed, int* status,
                  bool stopAtFirstPositional) {
    std::string error;
    if (!ParseArgs(args, options, stopAtFirstPositional, parsed, &error)) {
        *status = Misuse(command, error);
        return false;
    }
    if (parsed->help) {
        printHelp();
        *status = 0;
        return false;
    }
    return true;
}

// The message often quotes the user's own words, so it is made printable before it reaches the
// terminal.
int Misuse(const char* command, const std::string& message) {
    std::fprintf(stderr, "handset %s: %s (see handset %s --help)\n", command,
                 PrintableText(message).c_str(), command);
    return kMisuse;
}

int Fail(const char* command, const std::string& message) {
    std::fprintf(stderr, "handset %s: %s\n", command, PrintableText(message).c_str());
    return kFailure;
}

namespace {

// A state folder that is there but is a link (or no folder) is refused by every service:
// said once here, with what it is.
bool StateFolderUsable(const char* command) {
    if (HoldStateFolder()) return true;
    Fail(command, "cannot use the handset's state folder " + StateFileHostPath("") + ": " +
                      ErrorText(GetLastError()));
    return false;
}

// Null until SetPreparedHook is called; a later call replaces the earlier hook.
void (*gPreparedHook)() = nullptr;
}  // namespace

void SetPreparedHook(void (*hook)()) {
    gPreparedHook = hook;
}

static bool FindHandset(const char* command);

// The hook runs last, when HANDSET_ROOT is set and the state folder has been found usable, and not
// at all when either fails.
bool PrepareHandset(const char* command) {
    if (!FindHandset(command)) return false;
    if (gPreparedHook != nullptr) gPreparedHook();
    return true;
}

// A non-empty HANDSET_ROOT decides alone: if it holds no handset this fails instead of looking
// elsewhere. Otherwise the current folder and its parents are tried, and then the device folder
// ./run makes in the current folder.
static bool FindHandset(const char* command) {
    const char* named = std::getenv("HANDSET_ROOT");
    if (named != nullptr && *named != '\0') {
        if (IsFolder(std::string(named) + "/.handset")) return StateFolderUsable(command);
        Fail(command, std::string("'") + named + "' holds no handset (no .handset/ folder)");
        return false;
    }
    char cwd[PATH_MAX];
    std::string root;
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        Fail(command, "cannot tell the current folder; name the handset with --root DIR");
        return false;
    }
    // In the project folder, the handset ./run makes is the one meant.
    const std::string runDevice = std::string(cwd) + (cwd[1] ? "/" : "") + kRunDevice;
    if (!FindHandsetAbove(cwd, &root)) {
        if (!IsFolder(runDevice + "/.handset")) {
            Fail(command,
                 "no handset here: name one with --root DIR or HANDSET_ROOT, run inside it, or "
                 "run where ./run made ./handset-device");
            return false;
        }
        root = runDevice;
    }
    // Passes the choice on to programs started from here, and a second call takes the named branch
    // above instead of searching again.
    setenv("HANDSET_ROOT", root.c_str(), 1);
    return StateFolderUsable(command);
}

// The result is valid UTF-8 whatever comes in: each byte that starts no valid sequence becomes one
// U+FFFD, so E2 82 at the end of the text gives two.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else if (length == 1) {
            AppendEscaped(text[i++], &out);
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out + "\"";
}

// Makes text fit for a terminal line: control characters and bytes that are not UTF-8 are spelled
// out, valid text passes unchanged. A backslash is not escaped, so the result is for reading and
// cannot be turned back for certain.
std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char code[8];
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8SequenceLength(text, i);
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (length == 0 || (length == 1 && (lead < 0x20 || lead == 0x7F))) {
            if (lead == '\n')
                out += "\\n";
            else if (lead == '\r')
                out += "\\r";
            else if (lead == '\t')
                out += "\\t";
            else
                std::snprintf(code, sizeof code, "\\x%02x", lead), out += code;
            ++i;
            continue;
        }
        unsigned char second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0);
        if (length == 2 && lead == 0xC2 && second < 0xA0) {  // U+0080..U+009F
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(second));
            out += code;
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string FormatSystemTime(const SYSTEMTIME& time) {
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", time.year, time.month,
                  time.day, time.hour, time.minute, time.second, time.milliseconds);
    return text;
}

bool ParseUserMoment(std::string_view text, FILETIME* moment) {
    // sizeof counts the terminator, hence the -1: 16 characters. Only the length is looked at
    // here; with ":00" added, ParseMoment judges the rest.
    constexpr size_t kMinuteForm = sizeof "YYYY-MM-DD HH:MM" - 1;
    if (text.size() == kMinuteForm) return ParseMoment(std::string(text) + ":00", moment);
    return ParseMoment(text, moment);
}

bool IsEmptySystemTime(const SYSTEMTIME& time) {
    return time == SYSTEMTIME{};
}

std::string FormatZone(int32_t zoneMinutes) {
    char text[16];
    // Dividing the signed value would put a minus into both fields: -330 prints as "-05:30" from
    // 330 / 60 and 330 % 60. The sign is written apart, so -30 keeps it as "-00:30".
    int32_t magnitude = zoneMinutes < 0 ? -zoneMinutes : zoneMinutes;
    std::snprintf(text, sizeof text, "%c%02d:%02d", zoneMinutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

// Takes a sign, one or two hour digits, a colon and two minute digits, up to 14 hours either way:
// "-5:00" gives -300, "+14:00" gives 840, "+14:01" is refused. *zoneMinutes is written only on
// success.
bool ParseZone(std::string_view text, int32_t* zoneMinutes) {
    if (text.size() < 5 || (text[0] != '+' && text[0] != '-')) return false;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2 || colon > 3 || text.size() != colon + 3) {
        return false;
    }
    int32_t hours = 0, minutes = 0;
    // The length check leaves at most two digits for each field, so neither can overflow; a second
    // colon fails as a non-digit.
    for (size_t i = 1; i < text.size(); ++i) {
        if (i == colon) continue;
        if (text[i] < '0' || text[i] > '9') return false;
        int32_t& field = i < colon ? hours : minutes;
        field = field * 10 + (text[i] - '0');
    }
    if (minutes > 59 || hours * 60 + minutes > 14 * 60) return false;
    *zoneMinutes = (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    return true;
}

}  // namespace handset::cli
