// Drives the kernel tests' probe program (platform/kernel/tests/helpers/probe_program.cpp)
// from a test: installs it into the handset and reads back what it reported.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/eventually.h"
#include "testing/temp_handset.h"

namespace handset::testing {

inline constexpr const char* kProbeDevicePath = "\\Windows\\KernelProbe.exe";

inline bool InstallProbe(const TempHandset& handset) {
    return handset.Install(std::string(BELLTIDE_BIN_DIR) + "/KernelProbe.exe",
                           "Windows/KernelProbe.exe");
}

// Points the next started probe at a fresh report file and returns its host path.
inline std::string ExpectReport(const TempHandset& handset, const std::string& name) {
    std::string path = handset.Host(name);
    std::filesystem::remove(path);
    setenv("PROBE_OUT", path.c_str(), 1);
    return path;
}

inline bool ReadReport(const std::string& path, std::string* report) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    *report = bytes.str();
    return true;
}

// Polls for a report of a probe that nobody waits for.
inline bool AwaitReport(const std::string& path, std::string* report, int timeoutMs = 30'000) {
    return Eventually([&] { return ReadReport(path, report); },
                      std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(5));
}

}  // namespace handset::testing
