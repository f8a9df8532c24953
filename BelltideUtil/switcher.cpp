#include "BelltideUtil/switcher.h"

#include <cctype>
#include <deque>

#include "BelltideUtil/event_file.h"
#include "BelltideUtil/still_scheduled.h"
#include "TickworkLib/calculate_events.h"
#include "TickworkLib/last_switch.h"
#include "common/helpers.h"
#include "common/parameters.h"
#include "common/storage_list.h"
#include "common/trace.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/device.h"
#include "platform/kernel/module.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/process.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/types.h"
#include "platform/shell/shell.h"

namespace belltide_util {

namespace {

// The event file path is taken into a buffer of 259 units, terminator included.
constexpr uint16_t kEventPathUnits = 259;
constexpr size_t kArgumentUnits = 260;
// A utility that hangs holds up the remaining entries at most this long.
constexpr uint32_t kUtilityWaitMs = 10'000;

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

bool StartProfileUtility(const std::string& profileName) {
    std::string parameters = "-s " + profileName;
    // The phone builds the arguments in a buffer of 260 characters.
    std::u16string units = handset::Utf8ToUtf16(parameters);
    if (units.size() >= kArgumentUnits) {
        parameters = handset::Utf16ToUtf8(units.substr(0, kArgumentUnits - 1));
    }
    handset::ShellExecuteInfo info;
    info.size = 60;
    // The utility's runs would race each other if started back to back, and the last entry's
    // profile must be the one that stays; so each run ends before the next starts.
    info.mask = handset::kSeeMaskNoCloseProcess;
    info.verb = "Open";
    info.file = kProfileUtility;
    info.parameters = parameters.c_str();
    info.show = kShowCommand;
    if (!handset::ShellExecuteEx(&info)) return false;
    int status = 0;
    handset::WaitForProcess(info.process, kUtilityWaitMs, &status);  // its result is not used
    return true;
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
    EngineBinding& engine;
    const SwitcherTimings& timings;
    const SwitcherClocks& clocks;
};

int ApplyEvent(EventRead& read, const Run& run) {
    const std::string& programFolder = run.programFolder;
    EngineBinding& engine = run.engine;
    // A file too large to be an event file is unreadable to the switcher, as one it cannot open.
    if (read.status != EventFileRead::Read) return kCannotOpen;
    handset::FILETIME t{};
    bool known = handset::SystemTimeToFileTime(read.t, &t);
    // The same firing applied moments ago (a double firing, or the clock set back over T): it
    // is not applied again, but the moments after it are still armed, or nothing would arm
    // them.
    if (known && !read.queue.empty() && tickwork::AppliedMomentsAgo(programFolder, t)) {
        engine.CalculateEvents();
        return kFailed;
    }
    // Recorded first, so that the run asked for below deletes this event file. Unrecorded it
    // is not applied, or each start of the file would apply it again; nor is the engine asked,
    // whose run would arm the file at once again: a later arming of any kind does.
    const bool recorded = known && tickwork::RecordApplying(programFolder, t);
    if (known && !recorded && !read.queue.empty()) {
        belltide::TraceLog trace(programFolder + belltide::kSwitcherTraceName, /*locked=*/false);
        trace.Write("Cannot record the applying of the event: not applied");
        return kNotRecorded;
    }
    if (read.queue.empty()) {
        // The following moments still get armed: ending without it would end the schedule.
        engine.CalculateEvents();
        return kNoRecords;
    }
    // Asked only once T has come, so the run arms the moment after it and not T again.
    WaitForEventMoment(t, run.timings.earlyStart, run.clocks);
    engine.CalculateEvents();
    // The arming that wrote the file may have outlived a change of the schedule it could not
    // arm; what the schedule no longer holds at T is not applied.
    if (known) {
        belltide::TraceLog trace(programFolder + belltide::kSwitcherTraceName, /*locked=*/false);
        KeepWhatIsStillScheduled(programFolder + belltide::kStorageFileName, t, &read.queue, trace);
    }
    while (!read.queue.empty()) {
        if (!StartProfileUtility(read.queue.front().profileName)) return kFailed;
        read.queue.pop_front();
    }
    return kDone;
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
bool TakeSingleInstance(const std::string& programPath, bool rearmOnly, handset::Milliseconds wait,
                        handset::NamedMutex* single) {
    bool existed = false;
    if (!single->Create(SingleInstanceMutexName(programPath), /*initiallyOwned=*/false, &existed)) {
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
    EngineBinding engine(programFolder, timings);
    int code = kDone;
    if (rearmOnly) {
        engine.CalculateEvents();
    } else {
        code = ApplyEvent(read, Run{programFolder, engine, timings, clocks});
    }
    // The next firing's switcher may start while this one still waits for the engine run.
    single.Close();
    bool armed = engine.Armed();
    engine.Unload();
    if (armed) return code;
    TraceNotArmed(programFolder);
    return code == kDone ? kNotArmed : code;
}

}  // namespace belltide_util
