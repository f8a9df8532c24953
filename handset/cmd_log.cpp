// handset log: prints the handset's log (.handset/log) as it stands.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"

namespace handset::cli {

namespace {

constexpr const char* kName = "log";

void PrintHelp() {
    std::printf(
        "usage: handset log [--json]\n\n"
        "Prints the handset's log (.handset/log): what the notification service started and\n"
        "when. A handset whose log is still empty prints nothing.\n"
        "--json prints a list with one object a line of the log: the moment the line begins\n"
        "with and the rest of the line (the fields are listed in docs/cli.md).\n");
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

int RunLog(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--json", false}}, PrintHelp, &parsed, &status)) return status;
    if (!parsed.positionals.empty()) {
        return Misuse(kName, "unexpected argument '" + parsed.positionals[0] + "'");
    }
    if (!PrepareHandset(kName)) return kFailure;
    std::string path;
    if (!StateFolder(&path)) return Fail(kName, "cannot find the handset's state folder");
    path += "/log";
    bool json = parsed.Has("--json");
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        if (errno != ENOENT)
            return Fail(kName, "cannot open " + path + ": " + std::strerror(errno));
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
