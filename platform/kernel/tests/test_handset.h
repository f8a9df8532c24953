// A fresh, empty handset in a temporary folder for one test; HANDSET_ROOT points at it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace handset::testing {

class TempHandset {
public:
    TempHandset() {
        char pattern[] = "/tmp/handset-test-XXXXXX";
        root_ = mkdtemp(pattern);
        std::filesystem::create_directory(root_ + "/.handset");
        setenv("HANDSET_ROOT", root_.c_str(), 1);
    }
    ~TempHandset() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        unsetenv("HANDSET_ROOT");
    }
    const std::string& root() const { return root_; }
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

private:
    std::string root_;
};

}  // namespace handset::testing
