// The handset's log of program starts, ".handset/log": one line per start, written by
// whichever process made the start (the service, or a raiser of an event when no service
// runs), and one for each started program that failed or was killed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/notify/notify_internal.h"

namespace handset::notify {
namespace {

// Log text stays one line: control characters in programs' arguments are shown escaped.
std::string Printable(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One write per line, in append mode, so lines of several processes never interleave.
void AppendLog(const std::string& line) {
    std::string folder;
    if (!StateFolder(&folder)) return;
    int fd =
        open((folder + "/" + kLogFile).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const std::string text = line + "\n";
    const bool written =
        fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    // A full disk must not swallow what the log had to say: it goes to the standard error.
    if (!written) std::fprintf(stderr, "handset: cannot write the log: %s", text.c_str());
}

// What every line says of its start, the handset's UTC last, so a change of the zone's offset
// shows between two lines.
std::string StartDetails(const ClaimedStart& start, const std::string& extra) {
    return "(notification " + std::to_string(start.handle) +
           (start.timed ? ", due " + FormatMoment(start.due) : ", time-change event") + extra +
           ", UTC " + FormatMoment(GetUtcFileTime()) + ")";
}

std::string Program(const ClaimedStart& start) {
    return "\"" + Printable(start.application) + "\" with \"" + Printable(start.arguments) + "\"";
}

}  // namespace

// Each line carries the local moment first.
void LogStart(const ClaimedStart& start, FILETIME moment, bool started, uint32_t error) {
    AppendLog(FormatMoment(moment) + (started ? " started " : " could not start ") +
              Program(start) + " " +
              StartDetails(start, started ? "" : ", error " + std::to_string(error)));
}

// Without the start's due moment or event, so that a search of the log for those finds its
// starts alone.
void LogEnd(const ClaimedStart& start, FILETIME moment, std::string_view how) {
    AppendLog(FormatMoment(moment) + " " + Program(start) + " " + Printable(how) +
              " (notification " + std::to_string(start.handle) + ", UTC " +
              FormatMoment(GetUtcFileTime()) + ")");
}

}  // namespace handset::notify
