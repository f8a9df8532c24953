// Handsets for the engine's tests: a light one for runs inside the test process, and a full
// one ("handset create") with the real library and switcher installed for runs across
// processes. Both set HANDSET_ROOT for the test process.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TickworkLib/engine_paths.h"
#include "common/engine_list.h"
#include "common/record_io.h"
#include "handset/tests/cli_harness.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/notify/notify.h"

namespace tickwork::testing {

namespace fs = std::filesystem;
using belltide::EngineItem;
using handset::FILETIME;
using handset::SYSTEMTIME;

inline constexpr const char* kClientFolder = "\\Program Files\\Belltide\\";
inline constexpr const char* kLibraryPath = "\\Program Files\\Belltide\\Belltide.dll";
inline constexpr const char* kSwitcherPath = "\\Program Files\\Belltide\\BelltideUtil.exe";

inline FILETIME At(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
    SYSTEMTIME calendar{
        static_cast<uint16_t>(year),   static_cast<uint16_t>(month), 0,
        static_cast<uint16_t>(day),    static_cast<uint16_t>(hour),  static_cast<uint16_t>(minute),
        static_cast<uint16_t>(second), static_cast<uint16_t>(ms)};
    FILETIME moment{};
    EXPECT_TRUE(handset::SystemTimeToFileTime(calendar, &moment));
    return moment;
}

inline SYSTEMTIME Calendar(FILETIME moment) {
    SYSTEMTIME calendar{};
    handset::FileTimeToSystemTime(moment, &calendar);
    return calendar;
}

// The profile name as the application stores it: UTF-16LE with a terminating zero.
inline std::vector<uint8_t> ProfilePayload(const std::string& name) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : handset::Utf8ToUtf16(name)) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

inline EngineItem Entry(uint32_t id, uint32_t kind, FILETIME when, const std::string& profile,
                        uint32_t days = belltide::kEveryDay) {
    EngineItem item;
    item.id = id;
    item.kind = kind;
    item.dateTime = when;
    item.daysOfWeek = days;
    item.payload = ProfilePayload(profile);
    return item;
}

// "storage.dat" as the application writes it: the profile list's header, then the records.
inline std::string ScheduleBytes(const std::vector<EngineItem>& entries) {
    belltide::StringSink sink;
    belltide::WriteU16(sink, 0xCE04);
    belltide::WriteU16(sink, 0x0103);
    belltide::WriteU32(sink, 2);
    for (const EngineItem& entry : entries) entry.Write(sink);
    return sink.bytes();
}

inline bool WriteSchedule(const std::string& folder, const std::vector<EngineItem>& entries) {
    return handset::WriteWholeFile(folder + kScheduleFileName, ScheduleBytes(entries));
}

// The handles in the state file; *size its length in bytes (-1 when it is missing).
inline std::vector<uint32_t> StateHandles(const std::string& folder, int64_t* size = nullptr) {
    std::string bytes;
    std::vector<uint32_t> handles;
    bool read = handset::ReadWholeFile(folder + kStateFileName, &bytes);
    if (size) *size = read ? static_cast<int64_t>(bytes.size()) : -1;
    for (size_t at = 0; read && at + 4 <= bytes.size(); at += 4) {
        uint32_t handle = 0;
        std::memcpy(&handle, bytes.data() + at, 4);
        handles.push_back(handle);
    }
    return handles;
}

inline std::vector<std::string> EventFiles(const std::string& folder) {
    std::vector<std::string> names;
    handset::FindFiles(folder, kEventFilePattern, &names);
    return names;
}

// The event file's moment and records.
struct EventFile {
    SYSTEMTIME t{};
    std::vector<EngineItem> records;
    bool headerWhole = false;
};
inline EventFile ReadEventFile(const std::string& devicePath) {
    EventFile file;
    std::string bytes;
    if (!handset::ReadWholeFile(devicePath, &bytes)) return file;
    belltide::MemorySource source(bytes);
    file.headerWhole = belltide::ReadSystemTime(source, &file.t);
    for (;;) {
        EngineItem item;
        if (item.Read(source) != belltide::RecordRead::Ok) break;
        file.records.push_back(item);
    }
    return file;
}

inline std::vector<handset::NotificationEntry> Notifications() {
    std::vector<handset::NotificationEntry> entries;
    handset::ListNotifications(&entries);
    return entries;
}

inline std::vector<handset::NotificationEntry> NotificationsStarting(const std::string& program) {
    std::vector<handset::NotificationEntry> ours;
    for (const auto& entry : Notifications()) {
        if (entry.application == program) ours.push_back(entry);
    }
    return ours;
}

inline std::string Text(const std::vector<uint8_t>& payload) {
    std::u16string units;
    for (size_t i = 0; i + 1 < payload.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(payload[i] | (payload[i + 1] << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return handset::Utf16ToUtf8(units);
}

// A bare handset with the client folder, for runs inside this process; under /tmp, or in
// memory for tests whose many runs would otherwise wait for the disk at each replaced file.
enum class HandsetFolder { Disk, Memory };

class LightHandset {
  public:
    explicit LightHandset(HandsetFolder where = HandsetFolder::Disk) {
        const bool memory = where == HandsetFolder::Memory && fs::is_directory("/dev/shm");
        std::string pattern = std::string(memory ? "/dev/shm" : "/tmp") + "/engine-test-XXXXXX";
        root_ = mkdtemp(pattern.data());
        fs::create_directories(root_ + "/.handset");
        fs::create_directories(root_ + "/Program Files/Belltide");
        setenv("HANDSET_ROOT", root_.c_str(), 1);
    }
    ~LightHandset() {
        handset::ClearClockOverride();
        unsetenv("HANDSET_ROOT");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

// The build of the engine library to install: the delivered one, or a test build.
enum class EngineBuild { Delivered, Probe, Traced };

inline std::string BuiltEngine(EngineBuild build) {
    std::string bin = BELLTIDE_BIN_DIR;
    switch (build) {
        case EngineBuild::Probe:
            return bin + "/probe/Belltide.dll";
        case EngineBuild::Traced:
            return bin + "/traced/Belltide.dll";
        default:
            return bin + "/Belltide.dll";
    }
}

// A handset made by "handset create" with the library and the switcher in
// \Program Files\Belltide\, as a package installs them.
class InstalledHandset {
  public:
    explicit InstalledHandset(EngineBuild build = EngineBuild::Delivered,
                              bool tracedSwitcher = false) {
        setenv("HANDSET_ROOT", phone_.root().c_str(), 1);
        fs::create_directories(Host("Program Files/Belltide"));
        fs::copy_file(BuiltEngine(build), Host("Program Files/Belltide/Belltide.dll"));
        std::string switcher = std::string(BELLTIDE_BIN_DIR) +
                               (tracedSwitcher ? "/traced/BelltideUtil.exe" : "/BelltideUtil.exe");
        fs::copy_file(switcher, Host("Program Files/Belltide/BelltideUtil.exe"));
    }
    ~InstalledHandset() { unsetenv("HANDSET_ROOT"); }
    std::string Host(const std::string& relative) const { return phone_.root() + "/" + relative; }
    const std::string& root() const { return phone_.root(); }
    handset::testing::RunResult Run(std::vector<std::string> args) const {
        return phone_.Run(std::move(args));
    }
    // Starts the installed switcher with a command line, as the service would; its exit status.
    int Switcher(const std::string& commandLine) const {
        return handset::testing::RunProgram(Host("Program Files/Belltide/BelltideUtil.exe"),
                                            {commandLine}, {{"HANDSET_ROOT", root()}})
            .status;
    }

  private:
    handset::testing::CreatedHandset phone_;
};

}  // namespace tickwork::testing

namespace tickwork::testing {

// "handset run --foreground" as a child of the test; stopped (SIGTERM) when it goes.
class Service {
  public:
    explicit Service(const std::string& root) {
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1);
            std::string program = handset::testing::HandsetProgram();
            execl(program.c_str(), program.c_str(), "--root", root.c_str(), "run", "--foreground",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Service() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }

  private:
    pid_t pid_ = -1;
};

struct ProfileSwitch {
    std::string at;
    std::string profile;
};

// The profile history as "handset profile --history --json" prints it (names without
// escapes, as the tests use).
inline std::vector<ProfileSwitch> ProfileHistory(const std::string& root) {
    auto shown = handset::testing::RunHandset({"--root", root, "profile", "--history", "--json"});
    std::vector<ProfileSwitch> history;
    const std::string at = "{\"at\": \"", profile = "\", \"profile\": \"";
    for (size_t from = shown.out.find(at); from != std::string::npos;
         from = shown.out.find(at, from)) {
        size_t atEnd = shown.out.find(profile, from);
        size_t nameEnd = atEnd == std::string::npos ? atEnd : shown.out.find("\"}", atEnd);
        if (nameEnd == std::string::npos) break;
        history.push_back(
            {shown.out.substr(from + at.size(), atEnd - from - at.size()),
             shown.out.substr(atEnd + profile.size(), nameEnd - atEnd - profile.size())});
        from = nameEnd;
    }
    return history;
}

// Polls until the condition holds or the time is up; whether it held.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds within = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace tickwork::testing
