// Changing a client's schedule file from the handset command, through the schedule core the
// application uses: the profile list's records, ids from the list's counter, entries appended
// in file order, a copy kept in FILE.bak before a file that was not read whole is first
// replaced, the atomic save; then the client's engine is asked to re-arm, as the application
// does after its own save. The application's change lock is taken for the whole read, change
// and save, so a running application never saves over the change (it reads the file again
// when it sees it changed).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/profile_record.h"
#include "common/schedule_change.h"
#include "common/storage_list.h"
#include "handset/json_writer.h"
#include "handset/schedule_words.h"

namespace handset::cli {

// The exit status of input the command refuses (the file untouched): an unknown profile, day,
// time, kind or id, or a file the schedule core cannot read.
inline constexpr int kBadInput = 2;

// The device path of a schedule FILE given as a device path or as a host path inside the
// handset. False with *error for anything outside it.
bool ScheduleDevicePath(const std::string& file, std::string* devicePath, std::string* error);

// The key name of the offered profile that `typed` names: its key name, else its display
// name, else either in another letter case when only one profile matches. False with *error
// listing what the handset offers.
bool ResolveProfile(const std::string& typed, std::string* keyName, std::string* error);

class ScheduleEditSession {
  public:
    explicit ScheduleEditSession(std::string devicePath);

    // Takes the change lock and reads the file. 0, or the exit status after a message on
    // stderr: kBadInput for a file the core cannot read (or a missing one when !mayBeMissing),
    // 1 when the lock stays held elsewhere.
    int Open(const char* command, bool mayBeMissing);
    belltide::ProfileRecordList& list() { return *list_; }
    // The entry of that id, or null.
    belltide::ProfileRecord* Find(uint32_t id);
    // "1, 2, 5" (the first ten) for a message about a missing id.
    std::string IdsText() const;

    // Saves the list and lets go of the lock; 0 or the exit status after a message.
    int Save(const char* command);
    // Asks the engine beside the file to re-arm and waits for its answer; 0, or 1 after a
    // message when it answered that it could not arm. Without an engine beside the file it
    // says so (unless quiet) and answers 0: the change is saved, there is nothing to arm.
    int Rearm(const char* command, bool quiet);

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::unique_ptr<belltide::ProfileRecordList> list_;
    belltide::ScheduleChangeLock lock_;
    bool keepCopy_ = false;
};

struct ScheduleEditRequest {
    std::string file;
    std::string verb;                // add, set, remove, on, off
    std::vector<std::string> words;  // after the verb
    const std::string* months = nullptr;
    bool off = false;  // add the entry switched off
    bool json = false;
    FILETIME now{};
};
int RunScheduleEdit(const ScheduleEditRequest& request);

// "entry 4: weekly mon-fri 09:00 Meeting (on), next Mon 2026-12-21 09:00, in 2 d 21 h".
std::string EntryLine(const belltide::ProfileRecord& entry, FILETIME now);

// The entry as the command's JSON writes it, one object.
void EntryJson(const belltide::ProfileRecord& entry, FILETIME now, JsonWriter* out);

}  // namespace handset::cli
