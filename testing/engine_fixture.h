// Handsets for the engine's tests: a light one for runs inside the test process, and a full
// one ("handset create") with the real library and switcher installed for runs across
// processes. Both set HANDSET_ROOT for the test process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "testing/engine_files.h"
#include "testing/eventually.h"
#include "testing/handset_service.h"
#include "testing/installed_handset.h"
#include "testing/json.h"
#include "testing/temp_handset.h"

namespace tickwork::testing {

namespace fs = std::filesystem;

inline FILETIME At(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
    SYSTEMTIME calendar{
        static_cast<uint16_t>(year),   static_cast<uint16_t>(month), 0,
        static_cast<uint16_t>(day),    static_cast<uint16_t>(hour),  static_cast<uint16_t>(minute),
        static_cast<uint16_t>(second), static_cast<uint16_t>(ms)};
    FILETIME moment{};
    EXPECT_TRUE(handset::SystemTimeToFileTime(calendar, &moment));
    return moment;
}

// A bare handset with the client folder, for runs inside this process; in the temporary
// folder, or in memory for tests whose many runs would otherwise wait for the disk at each
// replaced file.
enum class HandsetFolder { Disk, Memory };

inline std::string LightHandsetParent(HandsetFolder where) {
    const bool memory = where == HandsetFolder::Memory && fs::is_directory("/dev/shm");
    return memory ? "/dev/shm" : "";
}

class LightHandset : public handset::testing::TempHandset {
  public:
    explicit LightHandset(HandsetFolder where = HandsetFolder::Disk)
        : TempHandset({"engine-test", {"Program Files/Belltide"}, LightHandsetParent(where)}) {}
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
// \Program Files\Belltide\, as a package installs them; HANDSET_ROOT names it.
class InstalledHandset : public handset::testing::InstalledHandset {
  public:
    explicit InstalledHandset(EngineBuild build = EngineBuild::Delivered,
                              bool tracedSwitcher = false)
        : handset::testing::InstalledHandset(Options(build, tracedSwitcher)) {}
    // Starts the installed switcher with a command line, as the service would; its exit status.
    int Switcher(const std::string& commandLine) const {
        return handset::testing::RunProgram(Host("Program Files/Belltide/BelltideUtil.exe"),
                                            {commandLine}, {{"HANDSET_ROOT", root()}})
            .status;
    }

  private:
    static handset::testing::InstalledHandsetOptions Options(EngineBuild build,
                                                             bool tracedSwitcher) {
        std::string switcher = std::string(BELLTIDE_BIN_DIR) +
                               (tracedSwitcher ? "/traced/BelltideUtil.exe" : "/BelltideUtil.exe");
        handset::testing::InstalledHandsetOptions options;
        options.files = {{BuiltEngine(build), "Program Files/Belltide/Belltide.dll"},
                         {switcher, "Program Files/Belltide/BelltideUtil.exe"}};
        options.nameRoot = true;
        return options;
    }
};

struct ProfileSwitch {
    std::string at;
    std::string profile;
};

// The profile history as "handset profile --history --json" prints it, each moment in local
// wall time ("YYYY-MM-DD HH:MM:SS.mmm").
inline std::vector<ProfileSwitch> ProfileHistory(const std::string& root) {
    auto shown = handset::testing::RunHandset({"--root", root, "profile", "--history", "--json"});
    std::vector<ProfileSwitch> history;
    handset::testing::Json json;
    std::string error;
    if (!handset::testing::Json::Parse(shown.out, &json, &error)) return history;
    for (const handset::testing::Json& entry : json["history"].items()) {
        history.push_back({handset::testing::LocalPart(entry["at"]), entry["profile"].text()});
    }
    return history;
}

using handset::testing::Eventually;
using handset::testing::HandsetService;

}  // namespace tickwork::testing
