#include "BelltideUtil/switcher.h"

#include <cctype>
#include <deque>

#include "BelltideUtil/event_file.h"
#include "TickworkLib/calculate_events.h"
#include "common/helpers.h"
#include "common/parameters.h"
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
    explicit EngineBinding(const std::string& programFolder) {
        module_ = handset::LoadLibrary(programFolder + kEngineLibraryName);
        if (module_) {
            calculate_ = reinterpret_cast<CalculateEventsFn>(
                handset::GetProcAddress(module_, kCalculateEventsExport));
        }
    }
    ~EngineBinding() { Unload(); }
    void CalculateEvents() {
        if (calculate_) calculate_();
    }
    // Waits, inside the library's unload, for the run the call started.
    void Unload() {
        if (module_) handset::FreeLibrary(module_);
        module_ = nullptr;
        calculate_ = nullptr;
    }

  private:
    handset::ModuleHandle module_ = nullptr;
    CalculateEventsFn calculate_ = nullptr;
};

int64_t WholeSecondsUntil(handset::FILETIME t, handset::FILETIME now) {
    return (static_cast<int64_t>(t.ticks) - static_cast<int64_t>(now.ticks)) /
           static_cast<int64_t>(handset::kTicksPerSecond);
}

// A switcher started up to 15 s before T proceeds within a second after T; one started
// earlier than that, or after T, proceeds at once.
void WaitForEventMoment(const handset::SYSTEMTIME& calendar) {
    handset::FILETIME t{};
    if (!handset::SystemTimeToFileTime(calendar, &t)) return;
    handset::FILETIME now = handset::GetLocalFileTime();
    if (!(now < t) || WholeSecondsUntil(t, now) >= kEarlyStartSeconds) return;
    for (;;) {
        handset::Sleep(1000);
        now = handset::GetLocalFileTime();
        if (!(now < t) || WholeSecondsUntil(t, now) > kEarlyStartSeconds) return;
    }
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

int ApplyEventFile(const std::string& eventFile, EngineBinding& engine) {
    handset::SYSTEMTIME t{};
    std::deque<ProfileEntry> queue;
    // A file too large to be an event file is unreadable to the switcher, as one it cannot open.
    if (ReadEventFile(eventFile, &t, &queue) != EventFileRead::Read) return kCannotOpen;
    if (queue.empty()) return kNoRecords;
    WaitForEventMoment(t);
    engine.CalculateEvents();
    while (!queue.empty()) {
        if (!StartProfileUtility(queue.front().profileName)) return kFailed;
        queue.pop_front();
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

// Its existence marks a running switcher; one that finds it already there leaves at once.
bool TakeSingleInstance(const std::string& programPath, handset::NamedMutex* single) {
    bool existed = false;
    return single->Create(SingleInstanceMutexName(programPath), /*initiallyOwned=*/false, &existed) &&
           !existed;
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

int RunSwitcher(const std::string& commandLine) {
    std::string programPath;
    handset::GetProgramPath(&programPath);
    std::string programFolder = handset::DeviceFolderOf(programPath);
    bool rearmOnly = IsRearmOnly(commandLine);
    std::string eventFile;
    if (!rearmOnly && !FindEventFile(commandLine, programFolder, &eventFile)) return kFailed;
    handset::NamedMutex single;
    if (!TakeSingleInstance(programPath, &single)) return kFailed;
    EngineBinding engine(programFolder);
    if (rearmOnly) {
        engine.CalculateEvents();
        engine.Unload();
        return kDone;
    }
    int code = ApplyEventFile(eventFile, engine);
    // The next firing's switcher may start while this one still waits for the engine run.
    single.Close();
    engine.Unload();
    return code;
}

}  // namespace belltide_util
