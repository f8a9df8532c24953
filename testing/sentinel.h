// A folder outside every handset whose every byte a test can compare before and after: what
// a service of the handset did must never show in it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "testing/temp_handset.h"

namespace handset::testing {

inline std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class Sentinel {
  public:
    Sentinel() : folder_("sentinel") {
        std::ofstream(file("victim"), std::ios::binary) << "outside the root; never to change";
        std::filesystem::create_directory(file("folder"));
        std::ofstream(file("folder/inner"), std::ios::binary) << "inner";
    }

    const std::string& path() const { return folder_.path(); }
    std::string file(const std::string& name) const { return path() + "/" + name; }

    // Every entry below the folder: its kind, mode, size, contents or link target.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> entries;
        entries["."] = Describe(path());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path())) {
            entries[std::filesystem::relative(entry.path(), path()).string()] =
                Describe(entry.path().string());
        }
        return entries;
    }

  private:
    static std::string Describe(const std::string& host) {
        struct stat st;
        if (lstat(host.c_str(), &st) != 0) return "gone";
        std::string out = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." +
                          std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISREG(st.st_mode)) out += ReadHostFile(host);
        if (S_ISLNK(st.st_mode)) out += std::filesystem::read_symlink(host).string();
        return out;
    }

    TempFolder folder_;
};

}  // namespace handset::testing
