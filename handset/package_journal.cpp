/*
 * Turns an Intent into a small text record and back, and keeps that record as a file in the work
 * folder. The text is a header line, one "key value" line for each field and a closing line, so a
 * record cut short can be told from a whole one. Reading is strict: an unknown key, a bad flag or
 * anything after the closing line refuses the whole record. The work folder is passed as an open
 * descriptor, which stays the caller's to close.
 */
#include "handset/package_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "handset/package_store_files.h"
#include "platform/kernel/atomic_file_writer.h"
#include "platform/kernel/files.h"
#include "platform/kernel/tree.h"
#include "platform/kernel/types.h"

namespace handset::cli {

namespace {

// ParseIntent compares this line exactly, so changing it makes records already on disk unreadable.
constexpr char kHeader[] = "handset package change 1";
constexpr char kEnd[] = "end";
constexpr uint64_t kMaxIntentBytes = 4u << 20;

// Key names may hold any character but NUL; a line break or '%' is written as %XX.
std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        // '%' is escaped as well, to keep the coding reversible: a key that really holds "%0A" is
        // written "%250A" and comes back unchanged.
        if (c == '%' || c == '\n' || c == '\r') {
            // Room for '%', two digits and the closing NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool Unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        // Both digits must be there: "%0" at the end of the text is refused.
        if (i + 2 >= text.size()) return false;
        const std::string hex(text.substr(i + 1, 2));
        char* end = nullptr;
        const long value = std::strtol(hex.c_str(), &end, 16);
        // The number must use up both characters; "%4G" stops after the 4 and is refused.
        if (end != hex.c_str() + 2) return false;
        *out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

const char* DirectionName(Direction direction) {
    switch (direction) {
        case Direction::Forward:
            return "forward";
        case Direction::Back:
            return "back";
        case Direction::Kept:
            return "kept";
    }
    // Reached only by a value outside the enum.
    return "kept";
}

// The prefix makes the keys that ParseIntent looks for, such as "old_folder". The space after the
// key is written even when the value is empty, because ParseIntent refuses a line without one.
void AddRecord(std::string* out, const char* prefix, const PackageRecord& record) {
    *out += std::string(prefix) + "_folder " + record.folder + "\n";
    *out += std::string(prefix) + "_listed " + (record.listed ? "1" : "0") + "\n";
    *out += std::string(prefix) + "_files " + JoinNames(record.files) + "\n";
    *out += std::string(prefix) + "_folders " + JoinNames(record.folders) + "\n";
}

// Accepts exactly "0" or "1"; otherwise *flag keeps its value.
bool Flag(const std::string& value, bool* flag) {
    if (value != "0" && value != "1") return false;
    *flag = value == "1";
    return true;
}

}  // namespace

// A field added here needs its branch in ParseIntent, which refuses keys it does not know. Both
// records are written even when hasOld or hasNew is false.
std::string FormatIntent(const Intent& intent) {
    std::string out = std::string(kHeader) + "\n";
    out += "name " + intent.name + "\n";
    out += std::string("direction ") + DirectionName(intent.direction) + "\n";
    out += std::string("old ") + (intent.hasOld ? "1" : "0") + "\n";
    out += std::string("new ") + (intent.hasNew ? "1" : "0") + "\n";
    AddRecord(&out, "old", intent.oldRecord);
    AddRecord(&out, "new", intent.newRecord);
    out += std::string("folder_existed ") + (intent.folderExisted ? "1" : "0") + "\n";
    out += std::string("setup_folder_existed ") + (intent.setupFolderExisted ? "1" : "0") + "\n";
    for (const std::string& key : intent.keysBefore) out += "key_before " + Escape(key) + "\n";
    out += std::string(kEnd) + "\n";
    return out;
}

bool ParseIntent(std::string_view text, Intent* intent) {
    *intent = Intent();
    size_t start = 0;
    bool header = false, ended = false;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // Each line, the last included, must end in a line break, so text that stops in the middle
        // of a line is refused.
        if (end == std::string_view::npos) return false;
        const std::string line(text.substr(start, end - start));
        start = end + 1;
        if (!header) {
            if (line != kHeader) return false;
            header = true;
            continue;
        }
        if (ended) return false;
        if (line == kEnd) {
            ended = true;
            continue;
        }
        const size_t space = line.find(' ');
        if (space == std::string::npos) return false;
        // Split at the first space only, so a value may hold spaces itself.
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        bool ok = true;
        if (key == "name") {
            intent->name = value;
        } else if (key == "direction") {
            if (value == "forward") {
                intent->direction = Direction::Forward;
            } else if (value == "back") {
                intent->direction = Direction::Back;
            } else if (value == "kept") {
                intent->direction = Direction::Kept;
            } else {
                ok = false;
            }
        } else if (key == "old") {
            ok = Flag(value, &intent->hasOld);
        } else if (key == "new") {
            ok = Flag(value, &intent->hasNew);
        } else if (key == "old_folder") {
            intent->oldRecord.folder = value;
        } else if (key == "new_folder") {
            intent->newRecord.folder = value;
        } else if (key == "old_listed") {
            ok = Flag(value, &intent->oldRecord.listed);
        } else if (key == "new_listed") {
            ok = Flag(value, &intent->newRecord.listed);
        } else if (key == "old_files") {
            intent->oldRecord.files = SplitNames(value);
        } else if (key == "new_files") {
            intent->newRecord.files = SplitNames(value);
        } else if (key == "old_folders") {
            intent->oldRecord.folders = SplitNames(value);
        } else if (key == "new_folders") {
            intent->newRecord.folders = SplitNames(value);
        } else if (key == "folder_existed") {
            ok = Flag(value, &intent->folderExisted);
        } else if (key == "setup_folder_existed") {
            ok = Flag(value, &intent->setupFolderExisted);
        } else if (key == "key_before") {
            std::string name;
            ok = Unescape(value, &name);
            // This key may repeat, and each line adds one entry in the order written; for the
            // other keys a later line replaces an earlier one.
            intent->keysBefore.push_back(name);
        } else {
            ok = false;
        }
        // On failure *intent holds whatever was read so far, so it may be used only after a true
        // result.
        if (!ok) return false;
    }
    // Other fields that are absent keep their defaults, but a record must have a name and at least
    // one version to work on.
    return header && ended && !intent->name.empty() && (intent->hasOld || intent->hasNew);
}

bool WriteIntent(int work, const Intent& intent) {
    const std::string text = FormatIntent(intent);
    AtomicFileWriter writer;
    // Each step runs only if the one before it succeeded, so a failed write is never committed.
    return writer.BeginAt(work, kIntentName) && writer.Write(text.data(), text.size()) &&
           writer.Commit(Flush::ToDisk);
}

bool ReadIntent(int work, Intent* intent) {
    // O_NONBLOCK matters at the open itself, which would otherwise wait for a FIFO's writer before
    // fstat could look at it. O_NOFOLLOW refuses a symbolic link under this name.
    const int fd = ::openat(work, kIntentName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    File file;
    file.Adopt(fd);
    std::string text;
    // Only a plain file is read: a FIFO planted here is refused, never waited on.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ReadOpenedFile(file, &text, kMaxIntentBytes) && ParseIntent(text, intent);
}

bool RemoveIntent(int work) {
    // A record already gone counts as success, so a removal can be repeated. The folder is synced
    // even then, in case an earlier removal stopped before its own sync.
    if (::unlinkat(work, kIntentName, 0) != 0 && errno != ENOENT) return false;
    return SyncFolder(work);
}

}  // namespace handset::cli
