// A handset made by the handset command ("handset create") in a temporary folder, with what a
// test asks for installed into it: built packages through "handset install", built files
// copied where a package would put them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/command.h"
#include "testing/temp_handset.h"

namespace handset::testing {

struct InstalledHandsetOptions {
    std::string zone = "+00:00";        // "create --zone"; empty for the command's own default
    std::vector<std::string> packages;  // built packages (build/package/<name>) to install
    // Built files (host paths) and the device paths, with forward slashes, to copy them to.
    std::vector<std::pair<std::string, std::string>> files;
    bool nameRoot = false;  // HANDSET_ROOT names the handset while it lives
};

inline std::string BuiltPackage(const std::string& name) {
    return std::string(BELLTIDE_BUILD_DIR) + "/package/" + name;
}

class InstalledHandset {
  public:
    explicit InstalledHandset(const InstalledHandsetOptions& options = {})
        : nameRoot_(options.nameRoot) {
        Create(options.zone);
        for (const std::string& package : options.packages) {
            RunResult installed = Run({"install", BuiltPackage(package)});
            EXPECT_EQ(installed.status, 0) << package << ": " << installed.out << installed.err;
        }
        for (const auto& [built, relative] : options.files) CopyIn(built, relative);
        if (nameRoot_) setenv("HANDSET_ROOT", root_.c_str(), 1);
    }
    ~InstalledHandset() {
        if (nameRoot_) unsetenv("HANDSET_ROOT");
    }
    InstalledHandset(const InstalledHandset&) = delete;
    InstalledHandset& operator=(const InstalledHandset&) = delete;

    const std::string& root() const { return root_; }
    // The temporary folder that holds the handset, for a test's own files beside it.
    const std::string& folder() const { return folder_.path(); }
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
    // The handset command on this handset (through --root).
    RunResult Run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--root", root_});
        return RunHandset(std::move(args));
    }

  private:
    void Create(const std::string& zone) {
        std::vector<std::string> args{"create"};
        if (!zone.empty()) args.insert(args.end(), {"--zone", zone});
        args.push_back(folder_.path() + "/phone");
        RunResult created = RunHandset(args);
        EXPECT_EQ(created.status, 0) << created.err;
        char* real = realpath((folder_.path() + "/phone").c_str(), nullptr);
        root_ = real ? real : folder_.path() + "/phone";
        std::free(real);
    }
    void CopyIn(const std::string& built, const std::string& relative) const {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::create_directories(fs::path(Host(relative)).parent_path(), error);
        fs::copy_file(built, Host(relative), fs::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << built << ": " << error.message();
    }

    TempFolder folder_;
    std::string root_;
    bool nameRoot_;
};

}  // namespace handset::testing
