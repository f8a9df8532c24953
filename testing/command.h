// The command harness: runs a host program (the handset command, a device program) as a child
// of the test with an environment of the test's choosing, and captures its output and status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/eventually.h"
#include "testing/temp_handset.h"

extern char** environ;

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

inline std::string HandsetProgram() {
    return std::string(BELLTIDE_BIN_DIR) + "/handset";
}

// The exit status of a wait status: the code, or 128 + the signal.
inline int ExitStatus(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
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

// In the child: output to the two files, no input, the folder changed, the caller's last
// step (limits, capabilities); then the program.
[[noreturn]] inline void ExecCaptured(const std::string& program, char* const argv[],
                                      char* const envp[], const std::string& outPath,
                                      const std::string& errPath, const std::string& cwd,
                                      const std::function<void()>& inChild) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0), dup2(out, 1), dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (inChild) inChild();
    execve(program.c_str(), argv, envp);
    _exit(127);
}

// Waits for the child until the deadline, then kills it; its wait status.
inline int AwaitChild(pid_t pid, const std::string& program, std::chrono::seconds timeout) {
    int status = 0;
    bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout,
                            std::chrono::milliseconds(5));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << program << " did not end in time";
    }
    return status;
}

}  // namespace detail

// Runs a host program with the arguments, waits at most `timeout`, kills it after that;
// `inChild` runs in the child just before the program starts.
inline RunResult RunProgram(const std::string& program, std::vector<std::string> args,
                            const EnvChanges& env = {}, const std::string& cwd = "",
                            std::chrono::seconds timeout = std::chrono::seconds(60),
                            const std::function<void()>& inChild = {}) {
    RunResult result;
    TempFolder capture;
    std::string outPath = capture.path() + "/out", errPath = capture.path() + "/err";
    args.insert(args.begin(), program);
    std::vector<std::string> environment = detail::ChildEnvironment(env);
    std::vector<char*> argv = detail::Pointers(args), envp = detail::Pointers(environment);
    pid_t pid = fork();
    if (pid == 0)
        detail::ExecCaptured(program, argv.data(), envp.data(), outPath, errPath, cwd, inChild);
    if (pid < 0) return result;
    result.status = ExitStatus(detail::AwaitChild(pid, program, timeout));
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

inline RunResult RunHandset(std::vector<std::string> args, const EnvChanges& env = {},
                            const std::string& cwd = "") {
    return RunProgram(HandsetProgram(), std::move(args), env, cwd);
}

}  // namespace handset::testing
