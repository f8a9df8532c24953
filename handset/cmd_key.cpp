// handset key KEY...: types keys into the program that shows the handset's screen.
#include <cstdio>
#include <string>

#include "handset/cli_util.h"
#include "platform/screen/screen_client.h"

namespace handset::cli {

namespace {

// Sends key names to the program that shows the handset's screen and turns its one-line answer
// into an exit status. RunKey checks each name with PlainKeyName, joins them into a single request
// and sends it once. Whether a well-formed name is a real key is decided by the program that
// answers.
constexpr const char* kName = "key";

void PrintHelp() {
    std::printf(
        "usage: handset key KEY...\n\n"
        "Presses the keys, in order, on the screen of the running program (through\n"
        ".handset/screen.sock) and returns once the program has handled them, with\n"
        "whatever they started. Any number of keys may be given; they are handled exactly\n"
        "as the same keys given one a call. A key that ends the program counts as handled;\n"
        "keys after it are reported as not handled.\n"
        "Keys: F1 (left soft key), F2 (right soft key), Up, Down, Left, Right, Enter\n"
        "(action), Escape or Back, Space, Tab, Home, End, PageUp, PageDown, Delete, and a\n"
        "single digit or letter.\n");
}

// Accepts 1 to 16 ASCII letters and digits, so no space or line break can split or end the request
// line early. "PageDown" passes, and so does "Foo", which the receiving program has to judge.
bool PlainKeyName(const std::string& name) {
    if (name.empty() || name.size() > 16) return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

int RunKey(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {}, PrintHelp, &parsed, &status)) return status;
    if (parsed.positionals.empty()) return Misuse(kName, "name at least one key");
    std::string request = "KEY";
    for (const std::string& key : parsed.positionals) {
        // The request is one line of words; anything else could not be a key name anyway.
        if (!PlainKeyName(key)) return Misuse(kName, "'" + key + "' is not a key name");
        // The keys F1 and Down become the one line "KEY F1 Down", in the order given.
        request += " " + key;
    }
    // Checked on the finished line, so the limit counts the word KEY and the spaces as well.
    if (request.size() > kMaxScreenRequest) return Misuse(kName, "too many keys for one call");
    if (!PrepareHandset(kName)) return kFailure;
    std::string socket, line;
    // The path is used only in the message below; the request call is not given it.
    if (!ScreenSocketPathOfHandset(&socket)) return Fail(kName, "no handset");
    if (!ScreenRequestToHandset(request, &line, nullptr)) {
        return Fail(kName, "no program shows the handset's screen (" + socket + ")");
    }
    // An unknown key is the caller's mistake and is reported as misuse, so it is tested before the
    // general failure. substr(4) drops the leading "ERR ".
    if (line.rfind("ERR unknown key", 0) == 0) return Misuse(kName, line.substr(4));
    // Anything but "OK" is a failure; an answer without the "ERR " prefix is shown whole.
    if (line != "OK") return Fail(kName, line.rfind("ERR ", 0) == 0 ? line.substr(4) : line);
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(key, "key", "press keys on the running program's screen", RunKey);

}  // namespace handset::cli
