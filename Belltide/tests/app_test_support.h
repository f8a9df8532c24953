// Support for the application's building-block tests: a fresh handset per test and small
// files written into it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace belltide::testing {

// A temporary folder holding ".handset/", named by HANDSET_ROOT while the object lives.
class TempHandset {
  public:
    TempHandset() {
        std::string pattern = std::filesystem::temp_directory_path() / "belltide-app-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        root_ = pattern;
        std::filesystem::create_directory(root_ + "/.handset");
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
    // Writes raw bytes to a file in the handset's root folder; returns its device path.
    std::string WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream(root_ + "/" + name, std::ios::binary) << bytes;
        return "\\" + name;
    }

  private:
    std::string root_;
};

// UTF-16LE bytes of a text, with or without the byte-order mark in front.
inline std::string Utf16LeBytes(const std::u16string& text, bool withMark = true) {
    std::string bytes;
    if (withMark) bytes += "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

}  // namespace belltide::testing
