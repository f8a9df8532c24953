// handset log: prints the handset's log (.handset/log) as it stands, or follows it.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "log";

void PrintHelp() {
    std::printf(
        "usage: handset log [--follow] [--json]\n\n"
        "Prints the handset's log (.handset/log): what the notification service started and\n"
        "when, and how a started program ended when that is worth a word: ended by a signal\n"
        "(and started again), or failed with a status and what it said on its standard error.\n"
        "A handset whose log is still empty prints nothing.\n"
        "--follow prints the log and then each line as it is written, until Ctrl-C ends it.\n"
        "--json prints a list with one object a line of the log: the moment the line begins\n"
        "with and the rest of the line; with --follow, one such object a line of output (the\n"
        "fields are listed in docs/cli.md).\n");
}

// The service starts every line with its moment; a line written otherwise keeps all its text.
bool StartsWithMoment(std::string_view line) {
    constexpr std::string_view kForm = "0000-00-00 00:00:00.000 ";
    if (line.size() < kForm.size()) return false;
    for (size_t i = 0; i < kForm.size(); ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (kForm[i] == '0' ? !digit : line[i] != kForm[i]) return false;
    }
    return true;
}

// The service ends its lines with the handset's UTC, "…, UTC YYYY-MM-DD HH:MM:SS.mmm)", which
// gives the line's offset exactly; for other lines the zone's rules give it.
bool TrailingUtc(std::string_view line, FILETIME* utc) {
    constexpr std::string_view kMark = ", UTC ";
    constexpr size_t kMomentSize = sizeof "YYYY-MM-DD HH:MM:SS.mmm" - 1;
    if (line.size() < kMark.size() + kMomentSize + 1 || line.back() != ')') return false;
    const size_t at = line.size() - 1 - kMomentSize;
    return line.substr(at - kMark.size(), kMark.size()) == kMark &&
           ParseMoment(line.substr(at, kMomentSize), utc);
}

void LineJson(std::string_view line, JsonWriter* out) {
    out->BeginObject().Key("at");
    FILETIME local, utc;
    const bool dated = StartsWithMoment(line) && ParseMoment(line.substr(0, 23), &local);
    if (!dated) {
        out->Null();
    } else if (TrailingUtc(line, &utc)) {
        out->Moment(local, utc);
    } else {
        out->Moment(local);
    }
    out->Key("message").String(dated ? line.substr(24) : line);
    out->End();
}

void PrintJson(std::string_view bytes) {
    JsonWriter out;
    out.BeginArray();
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        LineJson(bytes.substr(0, end), &out);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    out.End().Print();
}

bool ReadAll(FILE* in, std::string* bytes) {
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) != 0) bytes->append(buffer, got);
    return !std::ferror(in);
}

// Line by line, each line's bytes shown printable: a program name or command line with a line
// break in it cannot forge a log line.
bool CopyToStdout(FILE* in) {
    char buffer[65536];
    size_t got;
    std::string line;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) != 0) {
        for (size_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            if (std::fputs((PrintableText(line) + "\n").c_str(), stdout) < 0) return false;
            line.clear();
        }
    }
    if (!line.empty() && std::fputs(PrintableText(line).c_str(), stdout) < 0) return false;
    return !std::ferror(in);
}

// The log as it grows: every whole line once it is written, its last bytes held back until
// their line ends. A log replaced or cut short is read again from its start.
class LogFollower {
  public:
    LogFollower(std::string folder, bool json) : folder_(std::move(folder)), json_(json) {}
    ~LogFollower() {
        if (fd_ >= 0) close(fd_);
        if (watch_ >= 0) close(watch_);
    }

    int Run() {
        watch_ = inotify_init1(IN_CLOEXEC);
        // Without a watch the log is looked at every few seconds instead.
        if (watch_ >= 0 && inotify_add_watch(watch_, folder_.c_str(),
                                             IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE |
                                                 IN_DELETE) < 0) {
            close(watch_);
            watch_ = -1;
        }
        for (;;) {
            if (!ReadNew()) return kFailure;
            Wait();
        }
    }

  private:
    // Reads what was appended since the last look; false when the log cannot be read.
    bool ReadNew() {
        const std::string path = folder_ + "/log";
        const auto state = HoldStateFolder();
        struct stat named {};
        if (!state || fstatat(state->fd, "log", &named, AT_SYMLINK_NOFOLLOW) != 0) {
            return state && errno == ENOENT;
        }
        if (fd_ >= 0) {
            struct stat open {};
            if (fstat(fd_, &open) != 0 || open.st_ino != named.st_ino ||
                open.st_dev != named.st_dev || named.st_size < offset_) {
                Reopen();
            }
        }
        if (fd_ < 0) {
            // Only a plain file: a pipe put in its place must not hold the command forever.
            fd_ = OpenStateFile("log", O_RDONLY | O_NONBLOCK);
            if (fd_ < 0) {
                Fail(kName, "cannot read " + path + ": " + ErrorText(GetLastError()));
                return false;
            }
        }
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                Fail(kName, "cannot read " + path);
                return false;
            }
            if (got == 0) break;
            offset_ += got;
            Take(std::string_view(buffer, size_t(got)));
        }
        return std::fflush(stdout) == 0;
    }

    void Reopen() {
        close(fd_);
        fd_ = -1;
        offset_ = 0;
        pending_.clear();
    }

    void Take(std::string_view bytes) {
        for (size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
            pending_.append(bytes.substr(0, end));
            Print(pending_);
            pending_.clear();
            bytes.remove_prefix(end + 1);
        }
        pending_.append(bytes);
    }

    void Print(std::string_view line) {
        if (!json_) {
            std::fputs((PrintableText(line) + "\n").c_str(), stdout);
            return;
        }
        JsonWriter out(JsonWriter::Layout::OneLine);
        LineJson(line, &out);
        out.Print();
    }

    void Wait() {
        if (watch_ < 0) {
            sleep(2);
            return;
        }
        pollfd ready{watch_, POLLIN, 0};
        if (poll(&ready, 1, -1) > 0) {
            char events[4096];
            (void)!read(watch_, events, sizeof events);
        }
    }

    std::string folder_;
    bool json_;
    int watch_ = -1;
    int fd_ = -1;
    off_t offset_ = 0;
    std::string pending_;
};

int RunLog(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--json", false}, {"--follow", false}}, PrintHelp, &parsed,
                      &status)) {
        return status;
    }
    if (!parsed.positionals.empty()) {
        return Misuse(kName, "unexpected argument '" + parsed.positionals[0] + "'");
    }
    if (!PrepareHandset(kName)) return kFailure;
    std::string folder;
    if (!StateFolder(&folder)) return Fail(kName, "cannot find the handset's state folder");
    bool json = parsed.Has("--json");
    if (parsed.Has("--follow")) return LogFollower(folder, json).Run();
    const std::string path = StateFileHostPath("log");
    const int fd = OpenStateFile("log", O_RDONLY);
    FILE* in = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (in == nullptr) {
        const uint32_t error = fd < 0 ? GetLastError() : kErrorNotEnoughMemory;
        if (fd >= 0) close(fd);
        if (error != kErrorFileNotFound)
            return Fail(kName, "cannot open " + path + ": " + ErrorText(error));
        if (json) PrintJson({});
        return 0;
    }
    std::string bytes;
    bool ok = json ? ReadAll(in, &bytes) : CopyToStdout(in);
    if (ok && json) PrintJson(bytes);
    std::fclose(in);
    return ok ? 0 : Fail(kName, "cannot read " + path);
}

}  // namespace

HANDSET_SUBCOMMAND(log, "log", "print the handset's log", RunLog);

}  // namespace handset::cli
