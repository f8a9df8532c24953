// The temporary folders and handsets that tests of every layer stand on: a fresh folder per
// test, removed with all it holds afterwards, and a handset in it named by HANDSET_ROOT.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace handset::testing {

// A fresh folder below the system's temporary folder, named "<prefix>-XXXXXX".
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix = "handset-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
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

// An empty handset: a temporary folder holding only ".handset/" (and the folders a test asks
// for), named by HANDSET_ROOT while it lives.
class TempHandset {
  public:
    TempHandset() : folder_("handset") {
        std::filesystem::create_directories(folder_.path() + "/.handset");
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

  private:
    TempFolder folder_;
};

}  // namespace handset::testing
