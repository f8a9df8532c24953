// Drives the real handset command (and device programs) on temporary handsets.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/kernel/tests/test_handset.h"

namespace handset::testing {

struct RunResult {
    int status = -1;  // exit status, 128 + signal, or -1 when it could not run
    std::string out;
    std::string err;
};

// Variables to set (a value) or remove (nullopt) in the child's environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// True for text of the form "YYYY-MM-DD HH:MM:SS.mmm" (digits where the form has them).
inline bool IsMomentText(std::string_view text) {
    constexpr std::string_view kForm = "0000-00-00 00:00:00.000";
    if (text.size() != kForm.size()) return false;
    for (size_t i = 0; i < kForm.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return false;
    }
    return true;
}

inline std::string HandsetProgram() {
    return std::string(BELLTIDE_BIN_DIR) + "/handset";
}

namespace detail {

inline std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        size_t equals = text.find('=');
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    env.erase("HANDSET_ROOT");  // a test names its handset explicitly
    for (const auto& [name, value] : changes) {
        if (value) {
            env[name] = *value;
        } else {
            env.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

inline std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& word : words) out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace detail

// Runs a host program with the arguments, waits at most `timeout`, kills it after that.
inline RunResult RunProgram(const std::string& program, std::vector<std::string> args,
                            const EnvChanges& env = {}, const std::string& cwd = "",
                            std::chrono::seconds timeout = std::chrono::seconds(60)) {
    RunResult result;
    TempFolder capture;
    std::string outPath = capture.path() + "/out", errPath = capture.path() + "/err";
    args.insert(args.begin(), program);
    std::vector<std::string> environment = detail::ChildEnvironment(env);
    std::vector<char*> argv = detail::Pointers(args), envp = detail::Pointers(environment);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(126);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) return result;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << program << " did not end in time";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

inline RunResult RunHandset(std::vector<std::string> args, const EnvChanges& env = {},
                            const std::string& cwd = "") {
    return RunProgram(HandsetProgram(), std::move(args), env, cwd);
}

// A handset made by "handset create" in a fresh folder; `Run` works on it through --root.
class CreatedHandset {
  public:
    CreatedHandset() {
        RunResult created = RunHandset({"create", "--zone", "+00:00", folder_.path() + "/phone"});
        EXPECT_EQ(created.status, 0) << created.err;
        char* real = realpath((folder_.path() + "/phone").c_str(), nullptr);
        root_ = real ? real : folder_.path() + "/phone";
        std::free(real);
    }
    const std::string& root() const { return root_; }
    std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
    RunResult Run(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--root", root_});
        return RunHandset(std::move(args));
    }

  private:
    TempFolder folder_;
    std::string root_;
};

}  // namespace handset::testing
