/*
 * Keeps the active profile in the registry and the record of switches in an append-only text file,
 * so that the two agree again after a crash. WriteActiveProfile commits the name together with the
 * history line still to be written, AppendProfileSwitch moves that line into the file, and
 * FinishProfileSwitch does the same for a line an earlier run left pending. A caller therefore
 * finishes the old switch first, then writes, then appends. ReadProfileHistory parses the file
 * back, undoing the escaping that keeps each switch on one line.
 */
#include "handset/autoprof/profile_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/state_files.h"
#include "platform/registry/registry.h"

namespace handset {

namespace {

constexpr const char* kHistoryFile = "profile-history";

// A short write goes on from where it stopped and an interrupted one is tried again. A write of
// zero bytes counts as failure, so the loop cannot spin. On false a part of the bytes may already
// be in the file, and the caller has to undo it.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Takes a line without its line break and splits it at the first tab. A second raw tab lands in
// the name, where UnescapeHistoryName refuses it. `entry` may be half filled on false, so it
// counts only on true.
bool ParseHistoryLine(std::string_view line, ProfileSwitch* entry) {
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    FILETIME moment;
    if (!ParseMoment(line.substr(0, tab), &moment)) return false;
    entry->at = std::string(line.substr(0, tab));
    return UnescapeHistoryName(line.substr(tab + 1), &entry->profile);
}

}  // namespace

bool ReadActiveProfile(std::string* name) {
    return ReadActiveProfileName(name);
}

bool WriteActiveProfile(std::string_view name, std::string_view historyLine,
                        const ProfileSwitchKey* switchKey) {
    HKEY key = 0;
    RegResult result = RegCreateKey(HKEY_CURRENT_USER, kProfilesKey, &key);
    if (result != kErrorSuccess) {
        SetLastError(result);
        return false;
    }
    std::vector<RegValueData> values{RegStringValue(kActiveProfileValue, name)};
    // Without a line, a pending line already in the registry stays as it is.
    if (!historyLine.empty()) {
        // The line's own bytes, whatever the name holds: the history is compared with them.
        values.push_back({kPendingHistoryValue, REG_BINARY,
                          std::vector<uint8_t>(historyLine.begin(), historyLine.end())});
    }
    if (switchKey != nullptr) {
        values.push_back(RegStringValue(AppliedSwitchValueName(switchKey->scope),
                                        FormatProfileSwitchKey(*switchKey)));
    }
    // All values go in one call: written one by one, a stop in between could leave the new profile
    // without its pending line or its applied key.
    result = RegSetValues(key, values);
    // The history line that follows tells the active profile: a power cut must not undo the
    // profile under it.
    if (result == kErrorSuccess) result = RegFlushKey(key);
    RegCloseKey(key);
    // Set after the close, so that the caller sees the outcome of the write and not that of
    // RegCloseKey.
    SetLastError(result);
    return result == kErrorSuccess;
}

// Escaping leaves one raw tab, after the moment, and one newline, at the end; ParseHistoryLine and
// the search for line ends rely on both.
std::string HistoryLine(FILETIME at, std::string_view name) {
    return FormatMoment(at) + "\t" + EscapeHistoryName(name) + "\n";
}

namespace {

// One write on an O_APPEND file: lines of utilities started at the same moment never mix.
bool AppendHistoryLine(std::string_view line) {
    bool made = false;
    int fd = OpenStateFile(kHistoryFile, O_WRONLY | O_APPEND);
    if (fd < 0 && GetLastError() == kErrorFileNotFound) {
        // O_EXCL tells whether this call made the file, which decides if the folder needs a sync
        // below. When another process makes it between the two opens, the third open simply
        // appends to that one.
        fd = OpenStateFile(kHistoryFile, O_WRONLY | O_CREAT | O_EXCL | O_APPEND);
        made = fd >= 0;
        if (fd < 0 && GetLastError() == kErrorAlreadyExists) {
            fd = OpenStateFile(kHistoryFile, O_WRONLY | O_APPEND);
        }
    }
    if (fd < 0) return false;
    struct stat before {};
    bool sized = fstat(fd, &before) == 0;
    bool ok = WriteAll(fd, std::string(line)) && fsync(fd) == 0;
    if (!ok) {
        // Taken before fstat, ftruncate and close can change errno.
        SetLastErrorFromErrno(errno);
        // Half a line would swallow the next switch's line, which is appended to it; what
        // this append added goes again, unless another line followed it meanwhile.
        struct stat after {};
        // With 100 bytes before and a line of 40, a size of 115 is a torn append and is cut back
        // to 100. At 140 the whole line is there and only the sync failed: it stays, and so does
        // the pending line, which FinishProfileSwitch then finds recorded.
        if (sized && fstat(fd, &after) == 0 && after.st_size > before.st_size &&
            after.st_size < before.st_size + static_cast<off_t>(line.size())) {
            if (ftruncate(fd, before.st_size) == 0) fsync(fd);
        }
    }
    close(fd);
    // A history made now is no history after a power cut until its name is on the disk.
    if (ok && made) {
        const auto state = HoldStateFolder();
        // Best effort: when the folder cannot be opened or synced, the append still counts as
        // done.
        const int folder = state ? openat(state->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    return ok;
}

void ForgetPendingLine() {
    HKEY key = 0;
    if (RegOpenKey(HKEY_CURRENT_USER, kProfilesKey, &key) != kErrorSuccess) return;
    // A pending line left behind is only read again as one more history line to keep.
    (void)RegDeleteValue(key, kPendingHistoryValue);
    RegCloseKey(key);
}

}  // namespace

bool AppendProfileSwitch(std::string_view line) {
    // The pending line goes only once its copy is on the disk; the other way round, a stop in
    // between would lose the line.
    if (!AppendHistoryLine(line)) return false;
    // Lazily: a pending line that comes back after a power cut is found in the history.
    ForgetPendingLine();
    return true;
}

bool FinishProfileSwitch() {
    HKEY key = 0;
    if (RegOpenKey(HKEY_CURRENT_USER, kProfilesKey, &key) != kErrorSuccess) return true;
    uint32_t type = 0, size = 0;
    // The first query, without a buffer, only asks for the size; the second fetches the bytes.
    RegResult result = RegQueryValue(key, kPendingHistoryValue, &type, nullptr, &size);
    std::string pending(size, '\0');
    if (result == kErrorSuccess && size != 0)
        result = RegQueryValue(key, kPendingHistoryValue, &type, pending.data(), &size);
    RegCloseKey(key);
    // No pending value is the usual case and a success; another error, or an empty value, returns
    // false.
    if (result != kErrorSuccess || pending.empty()) return result == kErrorFileNotFound;
    std::string bytes;
    const int fd = OpenStateFile(kHistoryFile, O_RDWR);
    if (fd >= 0) {
        char buffer[65536];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) != 0) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        // Text a cut tore off mid-line would swallow the line appended after it.
        if (!bytes.empty() && bytes.back() != '\n') {
            // "A\nB\nto" has its last newline at index 3 and is cut to 4 bytes, "A\nB\n"; text
            // without any newline is cut to nothing.
            const size_t whole = bytes.rfind('\n');
            bytes.resize(whole == std::string::npos ? 0 : whole + 1);
            if (ftruncate(fd, static_cast<off_t>(bytes.size())) == 0) fsync(fd);
        }
        close(fd);
    } else if (GetLastError() != kErrorFileNotFound) {
        return false;
    }
    // The line is recorded when it is the history's whole last line. With 70 bytes of history and
    // 30 pending, bytes 40 to 69 must match and byte 39 must be a newline, or the match would be
    // just the tail of a longer line.
    const bool recorded =
        bytes.size() >= pending.size() &&
        bytes.compare(bytes.size() - pending.size(), pending.size(), pending) == 0 &&
        (bytes.size() == pending.size() || bytes[bytes.size() - pending.size() - 1] == '\n');
    // When this append fails the pending line is kept, so the next run can try again.
    if (!recorded && !AppendHistoryLine(pending)) return false;
    ForgetPendingLine();
    return true;
}

// The file is read whole before any line is parsed, so a read error returns false with an empty
// history, not a partial one.
bool ReadProfileHistory(std::vector<ProfileSwitch>* history, size_t* skipped) {
    history->clear();
    *skipped = 0;
    int fd = OpenStateFile(kHistoryFile, O_RDONLY);
    if (fd < 0) return GetLastError() == kErrorFileNotFound;
    std::string bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            SetLastErrorFromErrno(errno);
            close(fd);
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    size_t start = 0;
    // A good line, a line without a tab and a last line without its newline give one entry and two
    // skipped. The unfinished last line is not parsed even if it looks complete, since its name
    // may have been cut short.
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {  // torn by a crash mid-write
            ++*skipped;
            break;
        }
        ProfileSwitch entry;
        if (ParseHistoryLine(std::string_view(bytes).substr(start, end - start), &entry)) {
            history->push_back(std::move(entry));
        } else {
            ++*skipped;
        }
        start = end + 1;
    }
    return true;
}

// The backslash is escaped too, so a name holding a real tab ("\\t" in the file) stays distinct
// from one holding a backslash and a t ("\\\\t").
std::string EscapeHistoryName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The inverse of EscapeHistoryName, and strict: a raw tab or carriage return, a backslash at the
// end or an unknown escape is refused, as the escaping writes none of them. On false `name` holds
// what was read up to there.
bool UnescapeHistoryName(std::string_view escaped, std::string* name) {
    name->clear();
    for (size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c == '\t' || c == '\r') return false;
        if (c != '\\') {
            *name += c;
            continue;
        }
        if (++i == escaped.size()) return false;
        switch (escaped[i]) {
            case '\\':
                *name += '\\';
                break;
            case 't':
                *name += '\t';
                break;
            case 'n':
                *name += '\n';
                break;
            case 'r':
                *name += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace handset
