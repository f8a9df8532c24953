// A fresh, empty handset in a temporary folder for one test, named by HANDSET_ROOT while it
// lives. Only ".handset/" and the folders a test asks for are made.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace handset::testing {

class TempHandset {
public:
    TempHandset() {
        std::string pattern = (std::filesystem::temp_directory_path() / "handset-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
        std::filesystem::create_directories(root_ + "/.handset");
        setenv("HANDSET_ROOT", root_.c_str(), 1);
    }
    ~TempHandset() {
        unsetenv("HANDSET_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempHandset(const TempHandset&) = delete;
    TempHandset& operator=(const TempHandset&) = delete;

    const std::string& root() const { return root_; }
    // Host path of a device path given with forward slashes ("Windows/probe.exe").
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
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
    std::string root_;
};

}  // namespace handset::testing
