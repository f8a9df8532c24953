// A fresh handset for one test: a temporary folder holding ".handset/", named by
// HANDSET_ROOT for as long as the fixture lives, removed afterwards.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace handset::testing {

class TempHandset {
  public:
    TempHandset() {
        std::string pattern = std::filesystem::temp_directory_path() / "handset-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();  // no temporary folder at all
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
    std::string state(const std::string& name) const { return root_ + "/.handset/" + name; }

  private:
    std::string root_;
};

// Runs `body` in a forked child; the child's exit status is 0 when body returned true.
inline pid_t ForkChild(const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    return pid;
}

inline int WaitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace handset::testing
