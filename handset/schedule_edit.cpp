/*
 * Carries out one edit of a schedule file from the shell and has the engine beside it arm the
 * result. RunScheduleEdit checks the words first, then a ScheduleEditSession locks and loads the
 * file (Open), the entry is changed in memory, Save replaces the file and releases the lock, and
 * Rearm calls the engine. The calls must keep that order, and a nonzero status from any of them
 * becomes the command's result. An edit that changes nothing skips both Save and Rearm.
 */
#include "handset/schedule_edit.h"

#include <cstdio>
#include <cstdlib>

#include "TickworkLib/calculate_events.h"
#include "common/client_paths.h"
#include "common/helpers.h"
#include "common/occurrence.h"
#include "common/profile_names.h"
#include "handset/cli_util.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/module.h"

namespace handset::cli {

namespace {

// Another edit from the shell holds the lock for as long as a read and a save take, however
// slow the disk; a running application holds it while its editor is open, which can be a long
// time, and is refused after this.
constexpr uint32_t kLockWaitMs = 10000;
// The engine waits up to 10 s for the arming lock, then arms.
constexpr uint32_t kArmingAnswerWaitMs = 30000;

// Folds only the ASCII letters; the bytes of other UTF-8 characters pass unchanged, so names that
// differ in the case of an accented letter stay different.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool ParseId(const std::string& text, uint32_t* id) {
    // Ten digits are enough for the largest 32-bit id and keep the 64-bit sum far from overflow:
    // "4294967295" is accepted, "4294967296" passes here but fails the range check below. Zero is
    // refused there too, while leading zeros are allowed, so "007" is 7.
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value == 0 || value > 0xFFFFFFFFu) return false;
    *id = static_cast<uint32_t>(value);
    return true;
}

// Copies when an entry switches and nothing else. The enabled flag is left alone, so "set" on an
// entry that is switched off keeps it off. A field added to the rule must be added here too, or
// "add" and "set" would lose it.
void CopyRule(const belltide::EntryFields& from, belltide::EntryFields* to) {
    to->kind = from.kind;
    to->dateTime = from.dateTime;
    to->daysOfWeek = from.daysOfWeek;
    to->months = from.months;
    to->monthlyType = from.monthlyType;
    to->monthDay = from.monthDay;
    to->weekIndex = from.weekIndex;
    to->weekday = from.weekday;
}

std::string NextText(const belltide::EntryFields& entry, FILETIME now) {
    if (!entry.enabled) return "switched off";
    const FILETIME next = belltide::NextOccurrence(entry, now);
    // NoOccurrence is a marker and not a moment, so it must be caught before next is formatted or
    // counted down to.
    if (next == belltide::NoOccurrence) return "no moment ahead";
    return std::string("next ") + WeekdayName(next) + " " + FormatMoment(next).substr(0, 16) +
           ", " + TimeLeft(now, next);
}

}  // namespace

bool ScheduleDevicePath(const std::string& file, std::string* devicePath, std::string* error) {
    if (!file.empty() && file[0] == '\\') {
        // The split only tests the path; what was typed is handed on unchanged.
        std::vector<std::string> parts;
        if (!SplitDevicePath(file, &parts) || parts.empty()) {
            *error = "'" + file + "' is no device path of a file on the handset";
            return false;
        }
        *devicePath = file;
        return true;
    }
    // A lone backslash is the root folder, which cannot be a schedule file.
    if (!HostToDevicePath(file, devicePath) || *devicePath == "\\") {
        *error = "'" + file +
                 "' is not on the handset (give a device path such as "
                 "'\\Program Files\\Belltide\\storage.dat', or a host path inside "
                 "the handset)";
        return false;
    }
    return true;
}

// Tries three passes, from strict to loose: the exact key name, the exact display name, then
// either one without regard to ASCII case. An exact key name therefore wins over another profile
// that displays the same text. *keyName receives the key name whichever form was typed.
bool ResolveProfile(const std::string& typed, std::string* keyName, std::string* error) {
    std::vector<belltide::OrderedProfile> profiles;
    if (!belltide::ReadOfferedProfiles(&profiles) || profiles.empty()) {
        *error = "the handset offers no profiles (HKEY_CURRENT_USER\\ControlPanel\\Profiles)";
        return false;
    }
    for (const auto& profile : profiles) {
        if (profile.name == typed) return *keyName = profile.name, true;
    }
    for (const auto& profile : profiles) {
        if (profile.displayName == typed) return *keyName = profile.name, true;
    }
    const belltide::OrderedProfile* match = nullptr;
    int matches = 0;
    for (const auto& profile : profiles) {
        if (Lower(profile.name) == Lower(typed) || Lower(profile.displayName) == Lower(typed)) {
            // Counts profiles, not matching names: one whose key and display names both match adds
            // 1. If "home" fits the key "Home" and also another profile displayed as "HOME", the
            // count is 2 and the typed name is refused as ambiguous, with the offered key names in
            // the message.
            if (match == nullptr || match->name != profile.name) ++matches;
            match = &profile;
        }
    }
    if (matches == 1) return *keyName = match->name, true;
    std::string offered;
    for (const auto& profile : profiles) offered += (offered.empty() ? "" : ", ") + profile.name;
    *error = "'" + typed + "' is no profile of this handset (it offers " + offered + ")";
    return false;
}

// list_ and lock_ are built from path_, so path_ must stay declared before them in the class.
// Taking the lock and reading the file are left to Open.
ScheduleEditSession::ScheduleEditSession(std::string devicePath)
    : path_(std::move(devicePath)),
      list_(std::make_unique<belltide::ProfileRecordList>(path_)),
      lock_(path_) {}

int ScheduleEditSession::Open(const char* command, bool mayBeMissing) {
    // The lock comes before the load and is kept until Save has replaced the file; otherwise a
    // change saved by another holder in between would be overwritten with the older list.
    if (!lock_.Take(kLockWaitMs)) {
        return Fail(command, "'" + path_ +
                                 "' is being changed in Belltide right now (an entry is open in "
                                 "its editor, or it asks a question); try again once it is "
                                 "closed. Nothing was changed");
    }
    belltide::LoadOutcome outcome = belltide::LoadOutcome::Missing;
    // Cleared so that the error number printed for an unreadable file does not stem from some
    // earlier call.
    SetLastError(kErrorSuccess);
    list_->Load(&outcome);
    switch (outcome) {
        case belltide::LoadOutcome::Missing:
            // Only "add" passes mayBeMissing: it can start a new schedule, while the other verbs
            // need an entry that already exists.
            if (mayBeMissing) return 0;
            std::fprintf(stderr, "handset %s: there is no schedule '%s'\n", command,
                         PrintableText(path_).c_str());
            return kBadInput;
        case belltide::LoadOutcome::Unreadable:
            std::fprintf(
                stderr, "handset %s: cannot read '%s' (error %u%s); it was left as it is\n",
                command, PrintableText(path_).c_str(), GetLastError(),
                GetLastError() == kErrorFileTooLarge ? ", larger than a schedule may be" : "");
            return kBadInput;
        case belltide::LoadOutcome::BadHeader:
            std::fprintf(stderr,
                         "handset %s: '%s' is no profile schedule (its header is not the one "
                         "Belltide writes); it was left as it is\n",
                         command, PrintableText(path_).c_str());
            return kBadInput;
        case belltide::LoadOutcome::Partial:
            // As the application does: what follows the bad record is gone from the list, so
            // the file is copied aside before it is replaced.
            keepCopy_ = true;
            return 0;
        case belltide::LoadOutcome::Complete:
            return 0;
    }
    return 0;
}

// Returns the first entry with the id, or null. The pointer refers to the list's own record, so
// changes through it are what Save writes. The cast relies on the list holding nothing but
// ProfileRecord objects.
belltide::ProfileRecord* ScheduleEditSession::Find(uint32_t id) {
    for (belltide::StorageItem& entry : *list_) {
        if (entry.id == id) return static_cast<belltide::ProfileRecord*>(&entry);
    }
    return nullptr;
}

std::string ScheduleEditSession::IdsText() const {
    std::string text;
    size_t shown = 0;
    for (const belltide::StorageItem& entry : *list_) {
        // Stops at the eleventh entry: ten ids are listed in full, and a longer list ends in ",
        // ...".
        if (shown++ == 10) return text + ", ...";
        text += (text.empty() ? "" : ", ") + std::to_string(entry.id);
    }
    return text.empty() ? "none" : text;
}

// Writes the list into memory first, so that an entry that cannot be written or a schedule that is
// too large is found before the disk is touched. Only then come the copy of a damaged file, the
// replacement and the release of the lock.
int ScheduleEditSession::Save(const char* command) {
    belltide::StringSink bytes;
    if (!list_->WriteTo(bytes)) {
        return Fail(command, "an entry of '" + path_ + "' cannot be written; nothing was saved");
    }
    if (bytes.bytes().size() > belltide::kMaxScheduleBytes) {
        std::fprintf(stderr,
                     "handset %s: the schedule would be larger than a schedule may be (%llu "
                     "MiB); nothing was saved\n",
                     command, static_cast<unsigned long long>(belltide::kMaxScheduleBytes >> 20));
        return kBadInput;
    }
    if (keepCopy_) {
        // Must happen before the file is replaced, because the unreadable tail is not in the list
        // and would be lost. If the copy fails, the save is given up and the schedule stays as it
        // was.
        const std::string copy = path_ + ".bak";
        if (!CopyFile(path_, copy, false)) {
            return Fail(command, "cannot keep a copy of '" + path_ + "' in '" + copy + "' (error " +
                                     std::to_string(GetLastError()) + "); nothing was saved");
        }
        std::fprintf(stderr,
                     "handset %s: '%s' ended in a record that cannot be read; the file is kept "
                     "as '%s', the entries before that record are saved\n",
                     command, PrintableText(path_).c_str(), PrintableText(copy).c_str());
        // Another Save in this session would otherwise copy the shortened file over the full one.
        keepCopy_ = false;
    }
    if (!list_->Save()) {
        return Fail(command, "cannot save '" + path_ + "' (error " +
                                 std::to_string(GetLastError()) + "); it is as it was");
    }
    // Released before the caller goes on to Rearm, which can wait up to 30 seconds for the engine;
    // other edits need not wait for that.
    lock_.Release();
    return 0;
}

// Runs after the file is saved, so its failures mean "saved but not armed" and undo nothing. A
// missing engine and a missing answer both return 0; only an engine that cannot be loaded or that
// reports failure makes the command fail.
int ScheduleEditSession::Rearm(const char* command, bool quiet) {
    const std::string engine = DeviceFolderOf(path_) + belltide::kEngineLibraryFile;
    if (!belltide::FileExists(engine)) {
        if (!quiet) {
            std::fprintf(stderr,
                         "handset %s: no engine beside the schedule ('%s'); saved, nothing "
                         "re-armed\n",
                         command, PrintableText(engine).c_str());
        }
        return 0;
    }
    ModuleHandle module = LoadLibrary(engine);
    if (module == nullptr) {
        return Fail(command, "saved, but the engine '" + engine + "' cannot be loaded (error " +
                                 std::to_string(GetLastError()) + "); nothing re-armed");
    }
    auto calculate =
        reinterpret_cast<CalculateEventsFn>(GetProcAddress(module, kCalculateEventsExport));
    auto outcome = reinterpret_cast<ArmingOutcomeFn>(GetProcAddress(module, kArmingOutcomeExport));
    // Stays -1 when the engine was not asked or an export is missing. Below, 1 means armed, 0
    // means it could not arm, and anything else counts as no answer.
    int32_t answer = -1;
    // The order of the tests matters: the arming is requested even when the outcome export is
    // missing, and then only the answer is lost. The outcome is asked for only after the request
    // returned 1.
    if (calculate != nullptr && calculate() == 1 && outcome != nullptr) {
        answer = outcome(kArmingAnswerWaitMs);
    }
    // The unload waits for the run the request started.
    FreeLibrary(module);
    if (answer == 0) {
        return Fail(command,
                    "saved, but the engine could not arm the schedule; what it armed "
                    "before stays armed");
    }
    if (answer != 1 && !quiet) {
        std::fprintf(stderr, "handset %s: saved; the engine did not answer whether it armed\n",
                     command);
    }
    return 0;
}

// The time left and the next moment are counted from `now`, so the caller's chosen moment is used
// and not the clock.
std::string EntryLine(const belltide::ProfileRecord& entry, FILETIME now) {
    return "entry " + std::to_string(entry.id) + ": " +
           PrintableText(DescribeEntry(entry, entry.profileName())) +
           (entry.enabled ? " (on), " : " (off), ") + NextText(entry, now);
}

void EntryJson(const belltide::ProfileRecord& entry, FILETIME now, JsonWriter* out) {
    out->BeginObject();
    out->Key("id").Unsigned(entry.id);
    // KindWord can return null for a kind it has no word for, and the entry is still printed.
    out->Key("kind").String(KindWord(entry.kind) ? KindWord(entry.kind) : "unknown");
    out->Key("words").String(DescribeEntry(entry, entry.profileName()));
    out->Key("profile").String(entry.profileName());
    out->Key("enabled").Bool(entry.enabled != 0);
    out->Key("date_time").Moment(entry.dateTime);
    const FILETIME next =
        entry.enabled ? belltide::NextOccurrence(entry, now) : belltide::NoOccurrence;
    out->Key("next");
    if (next == belltide::NoOccurrence) {
        out->Null();
    } else {
        out->Moment(next);
    }
    out->End();
}

int RunScheduleEdit(const ScheduleEditRequest& request) {
    const char* command = "schedule";
    std::string path, error;
    if (!ScheduleDevicePath(request.file, &path, &error)) return Misuse(command, error);

    // Everything the words say is checked before the file is touched.
    const bool add = request.verb == "add", set = request.verb == "set";
    std::vector<std::string> ruleWords = request.words;
    uint32_t id = 0;
    // Every verb but "add" has the id as its first word. It is taken off here, so that for "set"
    // the rest is a rule in the same form "add" takes: "set 3 ..." leaves what follows the 3.
    if (!add) {
        if (ruleWords.empty()) return Misuse(command, request.verb + " needs the id of an entry");
        if (!ParseId(ruleWords[0], &id)) {
            return Misuse(command, "'" + ruleWords[0] + "' is no entry id (want 1 or more)");
        }
        ruleWords.erase(ruleWords.begin());
        if (!set && !ruleWords.empty()) {
            return Misuse(command, request.verb + " takes one id, not '" + ruleWords[0] + "'");
        }
    }
    if (request.months != nullptr && !add && !set) {
        return Misuse(command, "--months is for add and set");
    }
    if (request.off && !add) return Misuse(command, "--off is for add (use 'off ID')");
    EntryWords words;
    std::string profile;
    if (add || set) {
        // ParseEntryWords must run first, as it fills words.profile for ResolveProfile; the ||
        // also keeps `error` from the step that failed.
        if (!ParseEntryWords(ruleWords, request.months, request.now, &words, &error) ||
            !ResolveProfile(words.profile, &profile, &error)) {
            return Misuse(command, error);
        }
    }

    ScheduleEditSession session(path);
    if (int status = session.Open(command, add)) return status;
    belltide::ProfileRecord* entry = nullptr;
    // Owns a removed record until the end of the function. `entry` points into it for the
    // printout, and would dangle if the detached record were destroyed at once.
    std::unique_ptr<belltide::ProfileRecord> removed;
    bool changed = true;
    if (add) {
        belltide::ProfileRecordList& list = session.list();
        // An id of 0 means the numbers have run out, and the next id may also be taken already by
        // an entry in the file. Either way adding is refused, since Find and the id verbs need ids
        // to be unique.
        if (list.nextId() == 0 || session.Find(list.nextId()) != nullptr) {
            return Fail(command, "'" + path + "' has no id left for a new entry");
        }
        auto made = std::make_unique<belltide::ProfileRecord>(words.fields.kind, 0);
        CopyRule(words.fields, made.get());
        made->enabled = request.off ? 0 : 1;
        made->SetProfileName(profile);
        // Taken before the move below empties `made`; the record itself stays at the same address
        // in the list.
        entry = made.get();
        list.Add(std::move(made));
    } else {
        entry = session.Find(id);
        if (entry == nullptr) {
            std::fprintf(stderr, "handset %s: '%s' has no entry %u (its ids: %s)\n", command,
                         PrintableText(path).c_str(), id, session.IdsText().c_str());
            return kBadInput;
        }
        if (set) {
            CopyRule(words.fields, entry);
            entry->SetProfileName(profile);
        } else if (request.verb == "remove") {
            removed.reset(
                static_cast<belltide::ProfileRecord*>(session.list().Detach(entry).release()));
            entry = removed.get();
        } else {
            const uint32_t wanted = request.verb == "on" ? 1 : 0;
            // Both sides are compared as yes or no, because enabled is stored as a number: "on"
            // for an entry holding 2 is no change, and the file is not rewritten.
            changed = (entry->enabled != 0) != (wanted != 0);
            entry->enabled = wanted;
        }
    }
    if (changed) {
        if (int status = session.Save(command)) return status;
    }
    if (request.json) {
        JsonWriter out;
        EntryJson(*entry, request.now, &out);
        out.Print();
    } else {
        // Empty for "on" and "off", whose line already says "(on)" or "(off)"; they get
        // "(unchanged)" at the end when the entry was in that state before.
        const char* what = add ? "added" : set ? "changed" : removed ? "removed" : "";
        if (*what) {
            std::printf("%s %s\n", what, EntryLine(*entry, request.now).c_str());
        } else {
            std::printf("%s%s\n", EntryLine(*entry, request.now).c_str(),
                        changed ? "" : " (unchanged)");
        }
    }
    // Puts the result out before Rearm, which may wait for the engine, so the user sees the saved
    // entry at once and ahead of any message about arming.
    std::fflush(stdout);
    return changed ? session.Rearm(command, false) : 0;
}

}  // namespace handset::cli
