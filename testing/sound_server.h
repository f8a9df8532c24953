// A sound server of the test's own: Debian's pulseaudio with one null sink, in a runtime
// folder of its own (as root in CI, as the user elsewhere), so that what a program plays can
// be recorded from the sink's monitor and measured, and the sink's volume and mute read back.
// A server that cannot be started fails the test that asked for it, with its log; whatever
// was started is stopped when the object goes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/command.h"
#include "testing/eventually.h"
#include "testing/temp_handset.h"

extern char** environ;

namespace handset::testing {

namespace sound_detail {

// Spawns the program (no shell) with the environment changed, its output to `out`.
inline pid_t Spawn(const std::vector<std::string>& words, const EnvChanges& env,
                   const std::string& out) {
    std::vector<std::string> environment = detail::ChildEnvironment(env);
    std::vector<std::string> args = words;
    std::vector<char*> argv = detail::Pointers(args), envp = detail::Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Ends a child: SIGTERM, and SIGKILL when it does not go within seconds; its wait status.
inline int Stop(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(10)) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, patience,
                    std::chrono::milliseconds(10))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return status;
}

}  // namespace sound_detail

class SoundServer {
  public:
    static constexpr const char* kSink = "belltide_test";

    SoundServer() {
        const std::string socket = folder_.path() + "/native";
        server_ = "unix:" + socket;
        // -n: none of the system's own configuration; the socket and the sink are all there is.
        pid_ = sound_detail::Spawn(
            {"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "--log-target=stderr", "--log-level=notice", "-L",
             "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L",
             std::string("module-null-sink sink_name=") + kSink + " rate=44100"},
            OwnEnvironment(), log());
        started_ = pid_ > 0 &&
                   Eventually([&] { return Pactl({"info"}).status == 0 || Gone(); },
                              std::chrono::seconds(30), std::chrono::milliseconds(50)) &&
                   !Gone() && Pactl({"set-default-sink", kSink}).status == 0;
        if (!started_) {
            ADD_FAILURE() << "the test's sound server (pulseaudio) did not start; its log:\n"
                          << ReadFile(log());
        }
    }
    ~SoundServer() {
        if (!gone_) sound_detail::Stop(pid_);
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool started() const { return started_; }
    const std::string& folder() const { return folder_.path(); }
    std::string log() const { return folder_.path() + "/pulseaudio.log"; }

    // What a client of this server needs in its environment (and nothing of the user's own).
    EnvChanges ClientEnvironment() const {
        return {{"PULSE_SERVER", server_},
                {"PULSE_RUNTIME_PATH", folder_.path()},
                {"XDG_RUNTIME_DIR", folder_.path()},
                {"PULSE_COOKIE", folder_.path() + "/cookie"},
                {"SDL_AUDIODRIVER", "pulseaudio"}};
    }

    RunResult Pactl(std::vector<std::string> args) const {
        return RunProgram("/usr/bin/pactl", std::move(args), ClientEnvironment(), "",
                          std::chrono::seconds(20));
    }

    // The sink's volume in percent (the first channel's) and its mute, as pactl reads them.
    int VolumePercent() const {
        const std::string out = Pactl({"get-sink-volume", kSink}).out;
        const size_t slash = out.find('/');
        return slash == std::string::npos ? -1 : std::atoi(out.c_str() + slash + 1);
    }
    bool Muted() const {
        return Pactl({"get-sink-mute", kSink}).out.find("yes") != std::string::npos;
    }

    // The sink's monitor recorded from construction to Stop, as 16-bit mono at `rate`.
    class Recorder {
      public:
        Recorder(const SoundServer& server, const std::string& file, uint32_t rate = 22050)
            : file_(file), rate_(rate) {
            EnvChanges env = server.ClientEnvironment();
            pid_ = sound_detail::Spawn(
                {"/usr/bin/parec", std::string("--device=") + kSink + ".monitor", "--raw",
                 "--format=s16le", "--channels=1", "--rate=" + std::to_string(rate),
                 "--latency-msec=20", "--file-format=raw", file},
                env, file + ".log");
        }
        ~Recorder() { Stop(); }
        // True once the server streams to it (a fifth of a second has come): what plays from
        // now on is recorded. A sink whose last stream just ended can hold its monitor back
        // for a while first.
        bool Listening() const {
            return Eventually([&] { return Bytes() >= rate_ * 2 / 5; }, std::chrono::seconds(20),
                              std::chrono::milliseconds(20));
        }
        // Waits until `seconds` more have been recorded than there were `since` (bytes).
        bool Covered(size_t since, double seconds) const {
            const size_t wanted = since + size_t(seconds * rate_ * 2);
            return Eventually([&] { return Bytes() >= wanted; }, std::chrono::seconds(30),
                              std::chrono::milliseconds(20));
        }
        size_t Bytes() const {
            std::error_code error;
            const auto size = std::filesystem::file_size(file_, error);
            return error ? 0 : size_t(size);
        }
        std::vector<int16_t> Stop() {
            if (pid_ > 0) sound_detail::Stop(pid_);
            pid_ = 0;
            const std::string bytes = ReadFile(file_);
            std::vector<int16_t> samples(bytes.size() / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = int16_t(uint16_t(uint8_t(bytes[2 * i])) |
                                     uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
            return samples;
        }

      private:
        std::string file_;
        uint32_t rate_;
        pid_t pid_ = 0;
    };

  private:
    EnvChanges OwnEnvironment() const {
        EnvChanges env = ClientEnvironment();
        env["HOME"] = folder_.path();
        env["XDG_CONFIG_HOME"] = folder_.path() + "/config";
        env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
        env["DISPLAY"] = std::nullopt;
        return env;
    }
    bool Gone() {
        int status = 0;
        if (!gone_ && waitpid(pid_, &status, WNOHANG) == pid_) gone_ = true;
        return gone_;
    }

    TempFolder folder_{"sound-server", "/tmp"};
    std::string server_;
    pid_t pid_ = -1;
    bool started_ = false;
    bool gone_ = false;
};

}  // namespace handset::testing
