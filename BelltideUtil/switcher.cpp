#include "BelltideUtil/switcher.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <optional>
#include <vector>

#include "BelltideUtil/event_file.h"
#include "BelltideUtil/still_scheduled.h"
#include "TickworkLib/armed_state.h"
#include "TickworkLib/calculate_events.h"
#include "TickworkLib/last_switch.h"
#include "common/helpers.h"
#include "common/parameters.h"
#include "common/storage_list.h"
#include "common/trace.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/module.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/process.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"
#include "platform/shell/profile_switch.h"
#include "platform/shell/shell.h"

namespace belltide_util {

namespace {

// The event file path is taken into a buffer of 259 units, terminator included.
constexpr uint16_t kEventPathUnits = 259;
constexpr size_t kArgumentUnits = 260;
// A utility that hangs holds up the remaining entries at most this long.
constexpr uint32_t kUtilityWaitMs = 10'000;
// A utility ended by a signal (killed) is started again this often in all.
constexpr int kUtilityAttempts = 3;

bool IsRearmOnly(const std::string& commandLine) {
    return commandLine.empty() || commandLine == kTimeChangeCommand;
}

std::string EventFileParameter(const std::string& commandLine) {
    std::u16string line = handset::Utf8ToUtf16(commandLine);
    char16_t value[kEventPathUnits] = {};
    uint16_t capacity = kEventPathUnits;
    if (!belltide::GetParameter(line.c_str(), u"/F=", value, &capacity)) return std::string();
    return handset::Utf16ToUtf8(value);
}

// The engine, bound at run time from the switcher's own folder. Without the library or its
// export the switcher still applies profiles; only the re-arm is skipped.
class EngineBinding {
  public:
    EngineBinding(const std::string& programFolder, const SwitcherTimings& timings)
        : timings_(timings) {
        module_ = handset::LoadLibrary(programFolder + kEngineLibraryName);
        if (module_) {
            calculate_ = reinterpret_cast<CalculateEventsFn>(
                handset::GetProcAddress(module_, kCalculateEventsExport));
            outcome_ = reinterpret_cast<ArmingOutcomeFn>(
                handset::GetProcAddress(module_, kArmingOutcomeExport));
        }
    }
    ~EngineBinding() { Unload(); }
    void CalculateEvents() {
        if (calculate_) called_ = calculate_() == 1;
    }
    // False only when the engine was asked and answered that it could not arm; a missing
    // library or an answer that did not come in time is not taken for a failure.
    bool Armed() {
        if (!called_ || outcome_ == nullptr) return true;
        return outcome_(static_cast<uint32_t>(timings_.armingAnswerWait.count())) != 0;
    }
    // Waits, inside the library's unload, for the run the call started.
    void Unload() {
        if (module_) handset::FreeLibrary(module_);
        module_ = nullptr;
        calculate_ = nullptr;
        outcome_ = nullptr;
    }

  private:
    const SwitcherTimings& timings_;
    handset::ModuleHandle module_ = nullptr;
    CalculateEventsFn calculate_ = nullptr;
    ArmingOutcomeFn outcome_ = nullptr;
    bool called_ = false;
};

int64_t WholeSecondsUntil(handset::FILETIME t, handset::FILETIME now) {
    return (static_cast<int64_t>(t.ticks) - static_cast<int64_t>(now.ticks)) /
           static_cast<int64_t>(handset::kTicksPerSecond);
}

enum class UtilityRun { Applied, CannotStart, Failed };

// One profile, as the switch `key` names it: the utility applies a named switch once, so a
// utility ended by a signal is simply started again, and so is this whole switcher.
UtilityRun RunProfileUtility(const std::string& profileName, const handset::ProfileSwitchKey& key,
                             bool caughtUp) {
    std::string parameters = "-s " + profileName;
    // The phone builds the arguments in a buffer of 260 characters.
    std::u16string units = handset::Utf8ToUtf16(parameters);
    if (units.size() >= kArgumentUnits) {
        parameters = handset::Utf16ToUtf8(units.substr(0, kArgumentUnits - 1));
    }
    for (int attempt = 0; attempt < kUtilityAttempts; ++attempt) {
        handset::ShellExecuteInfo info;
        info.size = 60;
        // The utility's runs would race each other if started back to back, and the last
        // entry's profile must be the one that stays; so each run ends before the next starts.
        info.mask = handset::kSeeMaskNoCloseProcess;
        info.verb = "Open";
        info.file = kProfileUtility;
        info.parameters = parameters.c_str();
        info.show = kShowCommand;
        info.environment = {handset::ProfileSwitchVariable(key)};
        if (caughtUp) {
            info.environment.push_back(std::string(handset::kProfileSwitchCaughtUpVariable) + "=1");
        }
        if (!handset::ShellExecuteEx(&info)) return UtilityRun::CannotStart;
        int status = 0;
        if (!handset::WaitForProcess(info.process, kUtilityWaitMs, &status)) {
            handset::ReleaseProcess(info.process);
            std::fprintf(stderr, "BelltideUtil.exe: the profile utility did not end in %u ms\n",
                         kUtilityWaitMs);
            return UtilityRun::Failed;
        }
        if (status == 0) return UtilityRun::Applied;
        if (status < 128) return UtilityRun::Failed;  // it said why on the standard error
    }
    std::fprintf(stderr, "BelltideUtil.exe: the profile utility was ended by a signal %d times\n",
                 kUtilityAttempts);
    return UtilityRun::Failed;
}

// One moment's entries with the file they came from.
struct Moment {
    std::string path;
    handset::FILETIME t{};
    std::deque<ProfileEntry> queue;
    // Found owed because its moment had come; a clock set back under it since makes it a
    // moment still to come, which the profile utility then leaves to its time.
    bool caughtUp = false;
};

// Applies every profile of a moment that is not applied yet, in file order: after a kill or a
// power cut only the rest of it. The arming that wrote the file may have outlived a change of
// the schedule it could not arm: an entry the schedule no longer holds at T is passed over,
// the others take the profile the schedule holds now.
int ApplyMoment(const Moment& moment, const std::string& scope) {
    handset::ProfileSwitchKey applied;
    const bool have = tickwork::ReadLastSwitch(scope, &applied);
    const auto count = static_cast<uint32_t>(moment.queue.size());
    belltide::TraceLog trace(scope + belltide::kSwitcherTraceName, /*locked=*/false);
    const std::vector<std::optional<std::string>> profiles =
        StillScheduledProfiles(scope + belltide::kStorageFileName, moment.t, moment.queue, trace);
    for (uint32_t index = 0; index < count; ++index) {
        const handset::ProfileSwitchKey key{moment.t.ticks, index, count, scope};
        if (have && handset::AppliedAlready(key, applied)) continue;
        if (!profiles[index]) {
            tickwork::PassOverSwitch(scope, key);
            continue;
        }
        const std::string& profile = *profiles[index];
        switch (RunProfileUtility(profile, key, moment.caughtUp)) {
            case UtilityRun::Applied:
                break;
            case UtilityRun::CannotStart:
                std::fprintf(stderr, "BelltideUtil.exe: cannot start the profile utility for %s\n",
                             profile.c_str());
                return kFailed;
            case UtilityRun::Failed:
                std::fprintf(stderr,
                             "BelltideUtil.exe: the profile %s of %s was not applied; the next "
                             "switcher applies it\n",
                             profile.c_str(), handset::FormatMoment(moment.t).c_str());
                return kNotApplied;
        }
    }
    return kDone;
}

// The client's event files whose moment has come and is not applied (a switch a kill, a full
// disk or a power cut left undone, kept by the engine for this), oldest first; `own` excluded.
std::vector<Moment> OwedMoments(const std::string& folder, handset::FILETIME now,
                                const std::string& own) {
    handset::ProfileSwitchKey applied;
    const bool have = tickwork::ReadLastSwitch(folder, &applied);
    std::vector<std::string> names;
    // A folder that cannot be read shows no event file, so nothing is owed from it.
    (void)handset::FindFiles(folder, tickwork::kEventFilePattern, &names);
    std::vector<Moment> owed;
    for (const std::string& name : names) {
        Moment moment;
        moment.path = folder + name;
        if (moment.path == own) continue;
        handset::SYSTEMTIME t{};
        if (ReadEventFile(moment.path, &t, &moment.queue) != EventFileRead::Read ||
            moment.queue.empty() || !handset::SystemTimeToFileTime(t, &moment.t) ||
            now < moment.t || tickwork::MomentApplied(have, applied, moment.t)) {
            continue;
        }
        moment.caughtUp = true;
        owed.push_back(std::move(moment));
    }
    std::sort(owed.begin(), owed.end(), [](const Moment& a, const Moment& b) { return a.t < b.t; });
    return owed;
}

// Catches up what is owed, up to the first moment that cannot be applied.
int ApplyOwed(const std::vector<Moment>& owed, const std::string& scope) {
    for (const Moment& moment : owed) {
        const int code = ApplyMoment(moment, scope);
        if (code != kDone) return code;
    }
    return kDone;
}

// What the event file holds, read before the single-instance mutex is waited for.
struct EventRead {
    EventFileRead status = EventFileRead::Read;
    handset::SYSTEMTIME t{};
    std::deque<ProfileEntry> queue;
};

EventRead ReadEvent(const std::string& eventFile) {
    EventRead read;
    read.status = ReadEventFile(eventFile, &read.t, &read.queue);
    return read;
}

// What one run of the switcher works with.
struct Run {
    const std::string& programFolder;
    const SwitcherTimings& timings;
    const SwitcherClocks& clocks;
};

// Applies an event file's moment, and what older moments are owed first; *rearm tells whether
// the engine is asked to arm the following moment (not for a file that cannot be read).
int ApplyEvent(EventRead& read, const std::string& eventFile, const Run& run, bool* rearm) {
    const std::string& programFolder = run.programFolder;
    // A file too large to be an event file is unreadable to the switcher, as one it cannot open.
    *rearm = read.status == EventFileRead::Read;
    if (!*rearm) return kCannotOpen;
    Moment own{eventFile, {}, std::move(read.queue)};
    const bool known = handset::SystemTimeToFileTime(read.t, &own.t);
    // The following moments still get armed: ending without it would end the schedule.
    if (own.queue.empty()) return kNoRecords;
    handset::ProfileSwitchKey applied;
    const bool have = tickwork::ReadLastSwitch(programFolder, &applied);
    // Applied already (this switcher was started again, or a second notification for the same
    // moment fired): nothing is applied twice, and the following moments are armed all the same.
    if (known && tickwork::MomentApplied(have, applied, own.t)) return kFailed;
    WaitForEventMoment(own.t, run.timings.earlyStart, run.clocks);
    std::vector<Moment> owed = OwedMoments(programFolder, run.clocks.wall->LocalNow(), eventFile);
    std::erase_if(owed, [&](const Moment& moment) { return !(moment.t < own.t); });
    const int code = ApplyOwed(owed, programFolder);
    return code == kDone ? ApplyMoment(own, programFolder) : code;
}

// Step 3 of the event mode: the /F= file must exist before anything else happens.
bool FindEventFile(const std::string& commandLine, const std::string& programFolder,
                   std::string* eventFile) {
    *eventFile = EventFileParameter(commandLine);
    if (belltide::FileExists(*eventFile)) return true;
    belltide::TraceLog trace(programFolder + belltide::kSwitcherTraceName, /*locked=*/false);
    trace.Write("File not found: %s, cmdLine: %s", eventFile->c_str(), commandLine.c_str());
    return false;
}

// Its existence marks a running switcher. A re-arm-only switcher that finds one leaves at once
// (the running one re-arms); an event-mode one waits for it, bounded, so its moment is
// applied after the other's run instead of being lost to it.
// A lock that cannot be made at all is said: ending with -1 alone would look like a second
// switcher's normal end.
bool TakeSingleInstance(const std::string& programPath, bool rearmOnly, handset::Milliseconds wait,
                        handset::NamedMutex* single) {
    bool existed = false;
    const std::string name = SingleInstanceMutexName(programPath);
    if (!single->Create(name, /*initiallyOwned=*/false, &existed)) {
        const std::string cause = handset::DescribeFailure(handset::GetLastError());
        belltide::TraceLog trace(
            handset::DeviceFolderOf(programPath) + belltide::kSwitcherTraceName,
            /*locked=*/false);
        trace.Write("Cannot create the single-instance lock %s: %s", name.c_str(), cause.c_str());
        std::fprintf(stderr, "BelltideUtil.exe: cannot create the single-instance lock %s: %s\n",
                     name.c_str(), cause.c_str());
        return false;
    }
    if (existed && rearmOnly) return false;
    return single->Wait(static_cast<uint32_t>(wait.count()));
}

void TraceNotArmed(const std::string& programFolder) {
    belltide::TraceLog trace(programFolder + belltide::kSwitcherTraceName, /*locked=*/false);
    trace.Write("The engine could not arm the next event");
}

}  // namespace

std::string SingleInstanceMutexName(const std::string& programPath) {
    std::string client = handset::DeviceFileNameOf(programPath);
    auto dropSuffix = [&client](std::string_view suffix) {
        if (client.size() < suffix.size()) return;
        for (size_t i = 0; i < suffix.size(); ++i) {
            char c = client[client.size() - suffix.size() + i];
            if (std::tolower(static_cast<unsigned char>(c)) != suffix[i]) return;
        }
        client.resize(client.size() - suffix.size());
    };
    dropSuffix(".exe");
    dropSuffix("util");
    for (char& c : client) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "_" + client + "_UTIL_MUTEX_";
}

void WaitForEventMoment(handset::FILETIME t, handset::Milliseconds earlyStart,
                        const SwitcherClocks& clocks) {
    const int64_t early = earlyStart.count() / 1000;
    handset::FILETIME now = clocks.wall->LocalNow();
    if (!(now < t) || WholeSecondsUntil(t, now) >= early) return;
    for (;;) {
        clocks.wait->Sleep(handset::Milliseconds(1000));
        now = clocks.wall->LocalNow();
        if (!(now < t) || WholeSecondsUntil(t, now) > early) return;
    }
}

int RunSwitcher(const std::string& commandLine, const SwitcherTimings& timings,
                const SwitcherClocks& clocks) {
    std::string programPath;
    handset::GetProgramPath(&programPath);
    std::string programFolder = handset::DeviceFolderOf(programPath);
    bool rearmOnly = IsRearmOnly(commandLine);
    std::string eventFile;
    if (!rearmOnly && !FindEventFile(commandLine, programFolder, &eventFile)) return kFailed;
    EventRead read;
    if (!rearmOnly) read = ReadEvent(eventFile);
    handset::NamedMutex single;
    if (!TakeSingleInstance(programPath, rearmOnly, timings.singleInstanceWait, &single)) {
        return kFailed;
    }
    int code = kDone;
    bool rearm = true;
    if (rearmOnly) {
        // A re-arm (a clock change, the boot) first finishes what is owed: a switch a power cut
        // interrupted, or whose notification a reset discarded after its moment had come.
        code = ApplyOwed(OwedMoments(programFolder, clocks.wall->LocalNow(), ""), programFolder);
    } else {
        code = ApplyEvent(read, eventFile, Run{programFolder, timings, clocks}, &rearm);
    }
    // Asked once T has come and its profiles are applied (or could not be), so the run arms the
    // moment after it, not T again, and finds T's event file done with; and bound only now, so
    // that loading it costs the switch nothing.
    EngineBinding engine(programFolder, timings);
    if (rearm) engine.CalculateEvents();
    // The next firing's switcher may start while this one still waits for the engine run.
    single.Close();
    bool armed = engine.Armed();
    engine.Unload();
    if (armed) return code;
    TraceNotArmed(programFolder);
    return code == kDone ? kNotArmed : code;
}

}  // namespace belltide_util
