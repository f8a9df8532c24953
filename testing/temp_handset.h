// Temporary folders and handsets for tests and benchmarks of every layer: a fresh folder each,
// removed with all it holds afterwards, and a handset in it named by HANDSET_ROOT.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace handset::testing {

// A fresh folder named "<prefix>-XXXXXX" below `parent`, or below the system's temporary
// folder when it is empty.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix = "handset-test",
                        const std::string& parent = "") {
        const std::filesystem::path below =
            parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
        std::string pattern = (below / (prefix + "-XXXXXX")).string();
        // Without a folder of its own a test would write into a shared one: stop here.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// What a temporary handset holds besides ".handset/".
struct TempHandsetOptions {
    std::string prefix = "handset";    // of the folder's name
    std::vector<std::string> folders;  // device folders to make, with forward slashes
    std::string parent;                // where the folder goes ("/tmp" for a short socket path)
};

// A handset in a temporary folder, named by HANDSET_ROOT while it lives.
class TempHandset {
  public:
    explicit TempHandset(const TempHandsetOptions& options = {})
        : folder_(options.prefix, options.parent) {
        std::filesystem::create_directories(folder_.path() + "/.handset");
        for (const std::string& folder : options.folders) MakeFolder(folder);
        setenv("HANDSET_ROOT", folder_.path().c_str(), 1);
    }
    ~TempHandset() { unsetenv("HANDSET_ROOT"); }
    TempHandset(const TempHandset&) = delete;
    TempHandset& operator=(const TempHandset&) = delete;

    const std::string& root() const { return folder_.path(); }
    // Host path of a device path given with forward slashes ("Windows/probe.exe").
    std::string Host(const std::string& relative) const { return root() + "/" + relative; }
    // Host path of a file in the handset's state folder ("registry.db").
    std::string state(const std::string& name) const { return root() + "/.handset/" + name; }
    void MakeFolder(const std::string& relative) const {
        std::filesystem::create_directories(Host(relative));
    }
    // Copies a built program or library into the handset, keeping it executable.
    bool Install(const std::string& builtFile, const std::string& relative) const {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(Host(relative)).parent_path(),
                                            error);
        return std::filesystem::copy_file(builtFile, Host(relative),
                                          std::filesystem::copy_options::overwrite_existing, error);
    }
    // Writes raw bytes to a file in the handset's root folder; returns its device path.
    std::string WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(Host(name), std::ios::binary) << bytes;
        return "\\" + name;
    }

  private:
    TempFolder folder_;
};

}  // namespace handset::testing
