// handset log: prints the handset's log (.handset/log) as it stands.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "handset/cli_util.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "log";

void PrintHelp() {
    std::printf(
        "usage: handset log [--json]\n\n"
        "Prints the handset's log (.handset/log): what the notification service started and\n"
        "when. A handset whose log is still empty prints nothing.\n"
        "--json prints a list of {\"moment\", \"message\"}, one per line of the log: the\n"
        "moment \"YYYY-MM-DD HH:MM:SS.mmm\" the line begins with (null when it begins with\n"
        "none) and the rest of the line.\n");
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

std::string LineJson(std::string_view line) {
    if (!StartsWithMoment(line)) {
        return "{\"moment\": null, \"message\": " + JsonString(line) + "}";
    }
    return "{\"moment\": " + JsonString(line.substr(0, 23)) +
           ", \"message\": " + JsonString(line.substr(24)) + "}";
}

void PrintJson(std::string_view bytes) {
    std::string out = "[";
    size_t count = 0;
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        out += count++ ? ",\n " : "\n ";
        out += LineJson(line);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    out += count == 0 ? "]\n" : "\n]\n";
    std::fputs(out.c_str(), stdout);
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

int RunLog(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--json", false}}, PrintHelp, &parsed, &status)) return status;
    if (!parsed.positionals.empty()) {
        return Misuse(kName, "unexpected argument '" + parsed.positionals[0] + "'");
    }
    if (!PrepareHandset(kName)) return kFailure;
    const std::string path = StateFileHostPath("log");
    bool json = parsed.Has("--json");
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

HANDSET_SUBCOMMAND(log, "log", "prints the handset's log", RunLog);

}  // namespace handset::cli
