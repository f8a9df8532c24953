// handset screenshot FILE.png: writes the running program's screen as a PNG file.
#include <cstdio>
#include <string>

#include "handset/cli_util.h"
#include "platform/screen/screen_client.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "screenshot";

void PrintHelp() {
    std::printf(
        "usage: handset screenshot FILE.png\n\n"
        "Writes the screen of the running program (through .handset/screen.sock) to FILE.png,\n"
        "a 24-bit PNG at the screen's size, after the program has painted what was pending.\n"
        "FILE is a host path.\n");
}

// The reply line must be "OK " followed by the payload's byte count in decimal: "OK 1234" passes
// only with exactly 1234 bytes. The count is compared as text, so a cut-off picture, a leading
// zero or a trailing character all make it false.
bool PayloadOk(const std::string& line, const std::string& payload) {
    if (line.rfind("OK ", 0) != 0) return false;
    return line.substr(3) == std::to_string(payload.size());
}

// Through a temporary file beside the target, so a reader never sees half a picture.
bool WriteWhole(const std::string& path, const std::string& data) {
    std::string temporary = path + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return false;
    bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    // fclose comes first in the condition so that the file is closed even after a short write. It
    // also flushes buffered data, so a full disk may show only here.
    written = (std::fclose(out) == 0) && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int RunScreenshot(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    // When ParseCommand returns false it has also chosen the exit status, so the command returns
    // that status without touching the handset.
    if (!ParseCommand(kName, args, {}, PrintHelp, &parsed, &status)) return status;
    if (parsed.positionals.size() != 1) return Misuse(kName, "name one output file");
    if (!PrepareHandset(kName)) return kFailure;
    std::string socket, line, png;
    // The request below takes no path; socket serves only to name the place in its error message.
    if (!ScreenSocketPathOfHandset(&socket)) return Fail(kName, "no handset");
    if (!ScreenRequestToHandset("SCREENSHOT", &line, &png)) {
        return Fail(kName, "no program shows the handset's screen (" + socket + ")");
    }
    // "ERR text" is reported as "text". Anything else that is no valid OK reply is shown whole.
    // Nothing is written before this check, so a failed request leaves an existing FILE as it was.
    if (!PayloadOk(line, png))
        return Fail(kName, line.rfind("ERR ", 0) == 0 ? line.substr(4) : line);
    if (!WriteWhole(parsed.positionals[0], png)) {
        return Fail(kName, "cannot write " + parsed.positionals[0]);
    }
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(screenshot, "screenshot", "write the running program's screen as a PNG",
                   RunScreenshot);

}  // namespace handset::cli
