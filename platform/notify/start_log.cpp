// The handset's log of program starts, ".handset/log": one line per start, written by
// whichever process made the start (the service, or a raiser of an event when no service
// runs), and one for each started program that failed or was killed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/kernel/clock.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"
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

// One write per line, in append mode, so lines of several processes never interleave. A log
// that cannot take the line (refused, full) is said where the writer's errors go.
void AppendLog(const std::string& line) {
    const int fd = OpenStateFile(kLogFile, O_WRONLY | O_APPEND | O_CREAT);
    const std::string text = line + "\n";
    if (fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
        close(fd);
        return;
    }
    if (fd >= 0) {
        SetLastErrorFromErrno(errno);
        close(fd);
    }
    const uint32_t error = GetLastError();
    std::fprintf(stderr, "handset: cannot write the handset's log %s: %s (error %u); the line: %s",
                 StateFileHostPath(kLogFile).c_str(), ErrorText(error), error, text.c_str());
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
