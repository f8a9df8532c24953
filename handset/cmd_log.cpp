// handset log: prints the handset's log (.handset/log) as it stands.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "handset/cli_util.h"
#include "platform/kernel/device.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "log";

void PrintHelp() {
    std::printf(
        "usage: handset log\n\n"
        "Prints the handset's log (.handset/log): what the notification service started and\n"
        "when. A handset whose log is still empty prints nothing.\n");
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
    if (!ParseCommand(kName, args, {}, PrintHelp, &parsed, &status)) return status;
    if (!parsed.positionals.empty()) {
        return Misuse(kName, "unexpected argument '" + parsed.positionals[0] + "'");
    }
    if (!PrepareHandset(kName)) return kFailure;
    std::string path;
    if (!StateFolder(&path)) return Fail(kName, "cannot find the handset's state folder");
    path += "/log";
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        if (errno == ENOENT) return 0;
        return Fail(kName, "cannot open " + path + ": " + std::strerror(errno));
    }
    bool ok = CopyToStdout(in);
    std::fclose(in);
    return ok ? 0 : Fail(kName, "cannot read " + path);
}

}  // namespace

HANDSET_SUBCOMMAND(log, "log", "prints the handset's log", RunLog);

}  // namespace handset::cli
