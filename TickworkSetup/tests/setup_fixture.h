// A handset made by "handset create" with the built packages at hand, and readers for what
// installation leaves behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/notify/notify.h"
#include "platform/registry/registry.h"
#include "testing/installed_handset.h"

namespace belltide::testing {

using handset::testing::InstalledHandset;
using handset::testing::ReadFile;
using handset::testing::RunResult;
using handset::testing::TempFolder;
namespace fs = std::filesystem;

inline std::string PackageDir(const std::string& name) {
    return std::string(BELLTIDE_PACKAGE_DIR) + "/" + name;
}

// Path of a TickworkCheck.exe in the build's test data, where each version has a folder of its
// own.
inline std::string TestCheckProgram(const std::string& version) {
    return std::string(BELLTIDE_BUILD_DIR) + "/testdata/TickworkCheck-" + version +
           "/TickworkCheck.exe";
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own phone
// and scratch folder.
class SetupTest : public ::testing::Test {
  protected:
    // The registry and notification calls below run inside the test process and find the handset
    // through HANDSET_ROOT, so they depend on this being set.
    void SetUp() override { setenv("HANDSET_ROOT", phone.root().c_str(), 1); }
    void TearDown() override { unsetenv("HANDSET_ROOT"); }

    // A copy of a built package under another folder name or with files replaced.
    std::string CopyPackage(const std::string& from, const std::string& as) {
        fs::path to = fs::path(scratch.path()) / as;
        // A copy left from an earlier call with the same name goes first, since fs::copy reports
        // an error on files that already exist.
        fs::remove_all(to);
        fs::copy(PackageDir(from), to, fs::copy_options::recursive);
        return to.string();
    }

    RunResult Install(const std::string& packageDir) { return phone.Run({"install", packageDir}); }
    RunResult Uninstall(const std::string& name) { return phone.Run({"uninstall", name}); }

    // Looks under HKEY_CURRENT_USER only; any failure to open counts as absent.
    bool KeyExists(const std::string& path) {
        handset::HKEY key;
        if (handset::RegOpenKey(handset::HKEY_CURRENT_USER, path, &key) != handset::kErrorSuccess)
            return false;
        handset::RegCloseKey(key);
        return true;
    }

    // The raw bytes of a value, empty when it is missing.
    std::string ValueBytes(const std::string& keyPath, const std::string& name) {
        handset::HKEY key;
        if (handset::RegOpenKey(handset::HKEY_CURRENT_USER, keyPath, &key) !=
            handset::kErrorSuccess)
            return {};
        uint32_t type = 0, size = 0;
        // Called without a buffer to learn the size, then again to fill one. An empty result can't
        // tell an empty value from a missing one.
        handset::RegQueryValue(key, name, &type, nullptr, &size);
        std::string bytes(size, '\0');
        handset::RegQueryValue(key, name, &type, bytes.data(), &size);
        handset::RegCloseKey(key);
        return bytes;
    }

    // Reads the store anew on each call, so a test can poll it while a switcher is still arming.
    std::vector<handset::NotificationEntry> Notifications() {
        std::vector<handset::NotificationEntry> entries;
        handset::ListNotifications(&entries);
        return entries;
    }

    std::string Host(const std::string& relative) { return phone.Host(relative); }

    InstalledHandset phone;
    TempFolder scratch;
};

// Little-endian, and right for ASCII only. No terminator is added: "Meeting" gives 14 bytes, or 16
// when the caller appends '\0' first.
inline std::string Utf16Bytes(const std::string& text) {
    std::string bytes;
    // The braces make a two-character string; parentheses would mean c copies of '\0'.
    for (char c : text) bytes += std::string{c, '\0'};
    return bytes;
}

}  // namespace belltide::testing
