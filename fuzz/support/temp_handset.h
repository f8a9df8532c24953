// A temporary handset for fuzz entries that go through device paths: made once per process,
// named by HANDSET_ROOT, removed again at exit.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace belltide_fuzz {

inline std::string& TempHandsetRoot() {
    static std::string root;
    return root;
}

inline void RemoveTempHandset() {
    std::error_code ignored;
    std::filesystem::remove_all(TempHandsetRoot(), ignored);
}

// The host root of the process's temporary handset; empty when it cannot be made.
inline const std::string& UseTempHandset() {
    std::string& root = TempHandsetRoot();
    if (!root.empty()) return root;
    std::string pattern =
        (std::filesystem::temp_directory_path() / "belltide-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    if (mkdir((pattern + "/.handset").c_str(), 0700) != 0) std::abort();
    setenv("HANDSET_ROOT", pattern.c_str(), 1);
    root = pattern;
    std::atexit(RemoveTempHandset);
    return root;
}

}  // namespace belltide_fuzz
