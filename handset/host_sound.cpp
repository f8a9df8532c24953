/*
 * Makes the computer's sound output follow the handset's active sound profile, and later puts the
 * old settings back. HostSoundOn saves the default output's volumes and mute, and the desktop's
 * banner setting if it can be read, to a state file and then applies the profile;
 * FollowActiveProfile applies it again; HostSoundOff restores the saved values and removes the
 * file. That file is the on/off switch, and all three read it first. Server does the talking to
 * PulseAudio through functions bound at run time, and failures travel back as text in problem.
 */
#include "handset/host_sound.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

#include "handset/autoprof/profile_state.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/types.h"
#include "platform/shell/sound_profiles.h"

// POSIX leaves this declaration to the program; posix_spawnp gets it so that the settings tool
// inherits the environment, its desktop session included.
extern char** environ;

namespace handset::cli {
namespace {

constexpr const char* kStateName = "host-sound";
// Bounds the connecting and each later request separately, not a whole command: ReadDefaultSink,
// with one connection and two requests, can take about nine seconds.
constexpr auto kServerTimeout = std::chrono::seconds(3);

// The sound library, bound at run time.
struct Pulse {
    // decltype takes each type from the library's header without using the function, so calls are
    // type-checked while the program needs no link to the library.
    decltype(&pa_mainloop_new) mainloop_new = nullptr;
    decltype(&pa_mainloop_free) mainloop_free = nullptr;
    decltype(&pa_mainloop_get_api) mainloop_get_api = nullptr;
    decltype(&pa_mainloop_prepare) mainloop_prepare = nullptr;
    decltype(&pa_mainloop_poll) mainloop_poll = nullptr;
    decltype(&pa_mainloop_dispatch) mainloop_dispatch = nullptr;
    decltype(&pa_context_new) context_new = nullptr;
    decltype(&pa_context_unref) context_unref = nullptr;
    decltype(&pa_context_connect) context_connect = nullptr;
    decltype(&pa_context_disconnect) context_disconnect = nullptr;
    decltype(&pa_context_get_state) context_get_state = nullptr;
    decltype(&pa_context_errno) context_errno = nullptr;
    decltype(&pa_strerror) strerror = nullptr;
    decltype(&pa_context_get_server_info) get_server_info = nullptr;
    decltype(&pa_context_get_sink_info_by_name) get_sink_info_by_name = nullptr;
    decltype(&pa_context_set_sink_volume_by_name) set_sink_volume_by_name = nullptr;
    decltype(&pa_context_set_sink_mute_by_name) set_sink_mute_by_name = nullptr;
    decltype(&pa_operation_get_state) operation_get_state = nullptr;
    decltype(&pa_operation_unref) operation_unref = nullptr;
    decltype(&pa_operation_cancel) operation_cancel = nullptr;
};

// Loaded once and kept: the library's threads and caches live as long as the process.
const Pulse* LoadPulse(std::string* problem) {
    static Pulse pulse;
    static bool tried = false, loaded = false;
    // The outcome of the first try is final for the process, failure included: a later call
    // neither loads nor binds again.
    if (tried) {
        if (!loaded) *problem = "the computer's sound library (libpulse.so.0) cannot be loaded";
        return loaded ? &pulse : nullptr;
    }
    tried = true;
    // RTLD_NOW resolves the library's own symbols here, so a broken installation fails at this
    // point and not in the middle of a later call.
    void* library = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *problem = "the computer's sound library (libpulse.so.0) cannot be loaded";
        return nullptr;
    }
    bool all = true;
    // The cast takes its type from the slot itself, so only the name string has to match. A new
    // member of Pulse needs its own bind line below, or it stays null.
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        all = all && slot != nullptr;
    };
    bind(pulse.mainloop_new, "pa_mainloop_new");
    bind(pulse.mainloop_free, "pa_mainloop_free");
    bind(pulse.mainloop_get_api, "pa_mainloop_get_api");
    bind(pulse.mainloop_prepare, "pa_mainloop_prepare");
    bind(pulse.mainloop_poll, "pa_mainloop_poll");
    bind(pulse.mainloop_dispatch, "pa_mainloop_dispatch");
    bind(pulse.context_new, "pa_context_new");
    bind(pulse.context_unref, "pa_context_unref");
    bind(pulse.context_connect, "pa_context_connect");
    bind(pulse.context_disconnect, "pa_context_disconnect");
    bind(pulse.context_get_state, "pa_context_get_state");
    bind(pulse.context_errno, "pa_context_errno");
    bind(pulse.strerror, "pa_strerror");
    bind(pulse.get_server_info, "pa_context_get_server_info");
    bind(pulse.get_sink_info_by_name, "pa_context_get_sink_info_by_name");
    bind(pulse.set_sink_volume_by_name, "pa_context_set_sink_volume_by_name");
    bind(pulse.set_sink_mute_by_name, "pa_context_set_sink_mute_by_name");
    bind(pulse.operation_get_state, "pa_operation_get_state");
    bind(pulse.operation_unref, "pa_operation_unref");
    bind(pulse.operation_cancel, "pa_operation_cancel");
    // One missing function rejects the whole library. That is why Server can call every pointer
    // without checking it.
    if (!all) {
        *problem = "the computer's sound library (libpulse.so.0) lacks what host sound needs";
        return nullptr;
    }
    loaded = true;
    return &pulse;
}

// One connection to the sound server, with every wait bounded.
class Server {
  public:
    // The context uses the loop's API, so it has to go before the loop. The null checks cover a
    // Connect that failed halfway, which leaves its cleaning up to this destructor.
    ~Server() {
        if (context_) {
            pulse_->context_disconnect(context_);
            pulse_->context_unref(context_);
        }
        if (loop_) pulse_->mainloop_free(loop_);
    }

    // Never starts a server: one that is not running is reported, not made.
    bool Connect(std::string* problem) {
        pulse_ = LoadPulse(problem);
        if (!pulse_) return false;
        loop_ = pulse_->mainloop_new();
        context_ = loop_ ? pulse_->context_new(pulse_->mainloop_get_api(loop_), "Belltide handset")
                         : nullptr;
        if (!context_) {
            *problem = "cannot talk to the computer's sound server (out of memory)";
            return false;
        }
        // Until measures against this deadline, so it has to be set before the wait for the
        // connection.
        deadline_ = std::chrono::steady_clock::now() + kServerTimeout;
        bool ready = false;
        if (pulse_->context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            // The wait ends on a ready connection and also on a failed one, so a refusal is
            // reported without sitting out the timeout. The state is then read again to tell the
            // two apart.
            ready = Until([&] {
                        pa_context_state_t state = pulse_->context_get_state(context_);
                        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                    }) &&
                    pulse_->context_get_state(context_) == PA_CONTEXT_READY;
        }
        if (!ready) {
            *problem = "no sound server answers on this computer (" +
                       std::string(pulse_->strerror(pulse_->context_errno(context_))) +
                       "): nothing was changed";
        }
        return ready;
    }

    // Like Sink and Set, this turns an asynchronous request into a plain call: the callback fills
    // a local Answer through its data pointer, and Finish runs the loop until done is set.
    bool DefaultSinkName(std::string* name, std::string* problem) {
        struct Answer {
            bool done = false;
            std::string name;
        } answer;
        auto got = [](pa_context*, const pa_server_info* info, void* data) {
            auto* a = static_cast<Answer*>(data);
            // The name is copied because the server's info is valid only during the callback. It
            // may be null, which leaves the name empty and is reported below.
            if (info && info->default_sink_name) a->name = info->default_sink_name;
            a->done = true;
        };
        if (!Finish(pulse_->get_server_info(context_, got, &answer), &answer.done, problem)) {
            return false;
        }
        if (answer.name.empty()) {
            *problem = "the sound server has no output to set";
            return false;
        }
        *name = answer.name;
        return true;
    }

    // Reads the present volumes and mute of one output by name. HostSoundOn uses it to save them,
    // ApplyProfile to learn the number of channels, and HostSoundOff to see whether the output
    // still exists.
    bool Sink(const std::string& name, SinkState* sink, std::string* problem) {
        struct Answer {
            bool done = false, found = false;
            SinkState sink;
        } answer;
        auto got = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* a = static_cast<Answer*>(data);
            // PulseAudio calls this once for the output and once more with eol set, or with a
            // negative eol on an error. Only that last call sets done, so an unknown name ends the
            // wait with found still false.
            if (eol != 0 || info == nullptr) {
                a->done = true;
                return;
            }
            a->found = true;
            a->sink.name = info->name;
            a->sink.mute = info->mute != 0;
            // The values array has a fixed size; only its first channels entries have a meaning.
            a->sink.volumes.assign(info->volume.values,
                                   info->volume.values + info->volume.channels);
        };
        if (!Finish(pulse_->get_sink_info_by_name(context_, name.c_str(), got, &answer),
                    &answer.done, problem)) {
            return false;
        }
        // HostSoundOff looks for the words "no output" in this message to recognise an output that
        // has gone. Changing the wording here means changing it there.
        if (!answer.found) {
            *problem = "the sound server has no output '" + name + "' any more";
            return false;
        }
        *sink = answer.sink;
        return true;
    }

    // A null volumes leaves the level alone and sets only the mute. The volume goes first, so an
    // output that was muted has its new level before it can be heard. If the mute then fails, the
    // new volume stays.
    bool Set(const std::string& name, const std::vector<uint32_t>* volumes, bool mute,
             std::string* problem) {
        struct Answer {
            bool done = false, ok = false;
        } volumeAnswer, muteAnswer;
        auto got = [](pa_context*, int success, void* data) {
            auto* a = static_cast<Answer*>(data);
            a->ok = success != 0;
            a->done = true;
        };
        if (volumes) {
            pa_cvolume volume{};
            // The cap keeps the loop below within the fixed values array, whatever length the
            // vector has.
            volume.channels = uint8_t(std::min<size_t>(volumes->size(), PA_CHANNELS_MAX));
            for (uint8_t c = 0; c < volume.channels; ++c) volume.values[c] = (*volumes)[c];
            if (!Finish(pulse_->set_sink_volume_by_name(context_, name.c_str(), &volume, got,
                                                        &volumeAnswer),
                        &volumeAnswer.done, problem)) {
                return false;
            }
        }
        if (!Finish(pulse_->set_sink_mute_by_name(context_, name.c_str(), mute ? 1 : 0, got,
                                                  &muteAnswer),
                    &muteAnswer.done, problem)) {
            return false;
        }
        // volumeAnswer.ok stays false when no volume was sent, so it counts only when volumes was
        // given.
        if ((volumes && !volumeAnswer.ok) || !muteAnswer.ok) {
            *problem = "the sound server refused to change '" + name + "'";
            return false;
        }
        return true;
    }

  private:
    // Runs the main loop until done() holds, and returns false when the deadline passes or the
    // loop fails. Callbacks run only in here, inside the dispatch step, so nothing arrives between
    // calls.
    template <typename Done>
    bool Until(Done done) {
        while (!done()) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Prepare, poll and dispatch make up one round and have to come in this order. The
            // timeout is in microseconds, at most a tenth of a second: with 2,500,000 left it is
            // 100,000, with 40,000 left it is 40,000.
            if (pulse_->mainloop_prepare(loop_, int(std::min<int64_t>(left.count(), 100000))) < 0 ||
                pulse_->mainloop_poll(loop_) < 0 || pulse_->mainloop_dispatch(loop_) < 0) {
                return false;
            }
        }
        return true;
    }

    // Waits for one request and gives up its reference in either case. A null operation, which the
    // library returns when a request could not be sent, counts as not answered.
    bool Finish(pa_operation* operation, const bool* done, std::string* problem) {
        deadline_ = std::chrono::steady_clock::now() + kServerTimeout;
        bool finished = operation != nullptr && Until([&] { return *done; });
        if (operation) {
            // The callback writes into an Answer on the caller's stack. After a timeout the
            // operation has to be cancelled before that caller returns, or a late reply would
            // write to memory that is no longer its own.
            if (!finished) pulse_->operation_cancel(operation);
            pulse_->operation_unref(operation);
        }
        if (!finished) *problem = "the sound server stopped answering";
        return finished;
    }

    const Pulse* pulse_ = nullptr;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
};

// The desktop's notification banners, through its settings tool when it has one. Runs the
// tool found on PATH, without a shell; *out gets what it printed. False when it cannot be
// run or fails.
bool RunSettingsTool(const std::vector<std::string>& words, std::string* out) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the tool. Only the copy that dup2 makes as its
    // standard output stays open there.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // posix_spawnp wants non-const pointers. They point into words, which outlives the call.
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end open, read would never report the end of the output.
    close(pipeFds[1]);
    // posix_spawnp returns the error number itself and does not report through errno.
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    // A settings tool that hangs (no desktop session to talk to) is given up on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[256];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            // A killed tool has not exited normally, so the check at the end returns false for it.
            kill(pid, SIGKILL);
            break;
        }
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        // Output past the limit is still read but dropped, so the tool cannot block on a full
        // pipe. The size is tested before appending, so out can end up to 255 bytes above 4096.
        if (out->size() < 4096) out->append(buffer, size_t(got));
    }
    close(pipeFds[0]);
    int status = 0;
    // The child is reaped on every path, also after the kill, so that no zombie stays behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

constexpr const char* kBannersSchema = "org.gnome.desktop.notifications";
constexpr const char* kBannersKey = "show-banners";

// Empty when the tool is missing, fails or prints something else. HostSoundOn then saves no banner
// setting, and the banners are left alone from then on.
std::optional<bool> DesktopBanners() {
    std::string out;
    if (!RunSettingsTool({"gsettings", "get", kBannersSchema, kBannersKey}, &out)) return {};
    // Only the beginning is compared, because the tool ends its answer with a newline.
    if (out.rfind("true", 0) == 0) return true;
    if (out.rfind("false", 0) == 0) return false;
    return {};
}

bool SetDesktopBanners(bool on) {
    std::string out;
    return RunSettingsTool({"gsettings", "set", kBannersSchema, kBannersKey, on ? "true" : "false"},
                           &out);
}

// Averages the channels and rounds to the nearest whole percent of kHostVolumeNorm: one channel at
// the norm and one at half of it give 75 %. The 64-bit sum keeps large values from overflowing,
// and an empty list gives 0 %.
std::string Percent(const std::vector<uint32_t>& volumes) {
    uint64_t sum = 0;
    for (uint32_t v : volumes) sum += v;
    const uint64_t mean = volumes.empty() ? 0 : sum / volumes.size();
    return std::to_string((mean * 100 + kHostVolumeNorm / 2) / kHostVolumeNorm) + " %";
}

// "sink NAME\nvolume V1 V2 ...\nmute 0|1\nbanners true|false\n" (banners only when saved).
std::string FormatState(const HostSoundSaved& saved) {
    std::string text = "sink " + saved.sink.name + "\nvolume";
    for (uint32_t v : saved.sink.volumes) text += " " + std::to_string(v);
    text += "\nmute " + std::string(saved.sink.mute ? "1" : "0") + "\n";
    if (saved.desktopBanners)
        text += std::string("banners ") + (*saved.desktopBanners ? "true" : "false") + "\n";
    return text;
}

// Lines may come in any order, and those with an unknown key or an unfit value are skipped. The
// result is false unless sink, volume and mute were all found; banners may be absent.
bool ParseState(const std::string& text, HostSoundSaved* saved) {
    std::istringstream lines(text);
    std::string line;
    bool haveSink = false, haveVolume = false, haveMute = false;
    while (std::getline(lines, line)) {
        // Only the first space divides a line, so a value keeps any spaces of its own. In a line
        // without a space the whole line is the key and the value is empty.
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "sink" && !rest.empty()) {
            saved->sink.name = rest;
            haveSink = true;
        } else if (key == "volume") {
            std::istringstream words(rest);
            uint32_t v = 0;
            saved->sink.volumes.clear();
            while (words >> v) saved->sink.volumes.push_back(v);
            haveVolume =
                !saved->sink.volumes.empty() && saved->sink.volumes.size() <= PA_CHANNELS_MAX;
        } else if (key == "mute" && (rest == "0" || rest == "1")) {
            saved->sink.mute = rest == "1";
            haveMute = true;
        } else if (key == "banners" && (rest == "true" || rest == "false")) {
            saved->desktopBanners = rest == "true";
        }
    }
    return haveSink && haveVolume && haveMute;
}

// The state file, read beneath the state folder without following a link; *missing when it
// is not there (host sound off).
bool ReadStateText(std::string* text, bool* missing) {
    *missing = false;
    int folder = OpenStateFolder();
    if (folder < 0) return false;
    // O_NONBLOCK keeps the open from hanging if a FIFO lies under this name; the regular-file test
    // below then turns it away.
    int fd = openat(folder, kStateName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Kept before close, which may change errno.
    const int openError = errno;
    close(folder);
    if (fd < 0) {
        *missing = openError == ENOENT;
        return false;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    File file;
    file.Adopt(fd);
    return ReadOpenedFile(file, text, 64 * 1024);
}

// A file that is already gone counts as removed. The folder is synced because the removal is a
// change to the folder, and without it a crash could bring the file back.
bool RemoveState() {
    int folder = OpenStateFolder();
    if (folder < 0) return false;
    bool removed = unlinkat(folder, kStateName, 0) == 0 || errno == ENOENT;
    if (removed) fsync(folder);
    close(folder);
    return removed;
}

// Sets the saved output, not the present default one, to what the active profile asks for.
// HostSoundOn and FollowActiveProfile share it, and both must have read or written the state
// before.
bool ApplyProfile(Server& server, const HostSoundSaved& saved, std::string* done,
                  std::string* problem) {
    std::string active;
    SoundSettings sound;  // a profile without settings sounds as a new one does
    if (ReadActiveProfile(&active)) {
        std::string keyName, ignored;
        // Fails only when a profile was found and its settings cannot be read. With no active
        // profile, or one that is not found, sound keeps its initial values.
        if (FindSoundProfile(active, &keyName) && !ReadSoundSettings(keyName, &sound, problem)) {
            return false;
        }
    }
    const HostSoundTarget target = HostTargetFor(sound.ringVolume, sound.alertsSound);
    SinkState now;
    if (!server.Sink(saved.sink.name, &now, problem)) return false;
    // The channel count comes from the output as it is now, and each channel gets the same level,
    // so a left-right balance is not kept while the profile applies.
    std::vector<uint32_t> volumes(now.volumes.size(), target.volume);
    // A silent profile only mutes: the null pointer leaves the output's level as it is.
    if (!server.Set(saved.sink.name, target.mute ? nullptr : &volumes, target.mute, problem)) {
        return false;
    }
    *done = "the profile " + (active.empty() ? std::string("(none)") : active) + " set " +
            saved.sink.name + " to " + (target.mute ? "muted" : Percent(volumes) + ", not muted");
    // Banners are changed only when their old value was saved, since otherwise they could not be
    // put back. A failure here is not an error; the message just does not mention them.
    if (saved.desktopBanners && SetDesktopBanners(target.banners)) {
        *done += target.banners ? ", notification banners on" : ", notification banners off";
    }
    return true;
}

}  // namespace

// Scales the ring volume linearly: half of kMaxProfileRingVolume gives half of kHostVolumeNorm,
// rounded down. Larger values are cut to the maximum, and 0 means muted. The product is formed in
// 64 bits so that it cannot overflow.
HostSoundTarget HostTargetFor(uint32_t ringVolume, bool alertsSound) {
    HostSoundTarget target;
    ringVolume = std::min(ringVolume, kMaxProfileRingVolume);
    target.mute = ringVolume == 0;
    target.volume = uint32_t(uint64_t(kHostVolumeNorm) * ringVolume / kMaxProfileRingVolume);
    target.banners = alertsSound;
    return target;
}

// Has three outcomes: true when host sound is on, false with problem untouched when there is no
// state file, and false with a message on an error. Callers have to clear problem first, as an old
// message would make "off" look like an error.
bool ReadHostSoundState(HostSoundSaved* saved, std::string* problem) {
    std::string text;
    bool missing = false;
    if (!ReadStateText(&text, &missing)) {
        if (!missing) *problem = "the host sound state (.handset/host-sound) cannot be read";
        return false;
    }
    // Parsed into a local, so a damaged file leaves the caller's saved as it was.
    HostSoundSaved read;
    if (!ParseState(text, &read)) {
        *problem = "the host sound state (.handset/host-sound) is damaged";
        return false;
    }
    *saved = read;
    return true;
}

// Only looks: it neither reads the state file nor changes the output. Each step needs the one
// before, and the first failure leaves its message in problem.
bool ReadDefaultSink(SinkState* sink, std::string* problem) {
    Server server;
    std::string name;
    return server.Connect(problem) && server.DefaultSinkName(&name, problem) &&
           server.Sink(name, sink, problem);
}

bool HostSoundOn(std::string* done, std::string* problem) {
    HostSoundSaved saved;
    problem->clear();
    bool wasOn = ReadHostSoundState(&saved, problem);
    if (!wasOn && !problem->empty()) return false;
    Server server;
    if (!server.Connect(problem)) return false;
    // When host sound was on already, the first saved values are kept. Reading the output again
    // would save the level that the profile set, and the computer's own would be lost.
    if (!wasOn) {
        std::string name;
        if (!server.DefaultSinkName(&name, problem) || !server.Sink(name, &saved.sink, problem)) {
            return false;
        }
        saved.desktopBanners = DesktopBanners();
        // What is to be put back is on the disk before anything is changed.
        if (!WriteStateFile(kStateName, FormatState(saved))) {
            *problem = "cannot write the host sound state (error " +
                       std::to_string(GetLastError()) + ": " + ErrorText(GetLastError()) +
                       "): nothing was changed";
            return false;
        }
    }
    std::string applied;
    // If this fails, the state file stays, so host sound counts as on and HostSoundOff can still
    // restore the saved values.
    if (!ApplyProfile(server, saved, &applied, problem)) return false;
    *done = std::string(wasOn ? "host sound was on already: " : "host sound on: ") + applied;
    return true;
}

bool HostSoundOff(std::string* done, std::string* problem) {
    HostSoundSaved saved;
    problem->clear();
    // An empty problem means that there was no state file: switching off twice is a success.
    if (!ReadHostSoundState(&saved, problem)) {
        if (!problem->empty()) return false;
        *done = "host sound was off already: nothing to put back";
        return true;
    }
    Server server;
    if (!server.Connect(problem)) {
        *problem += " (host sound stays on, to be put back when the server answers)";
        return false;
    }
    SinkState now;
    if (!server.Sink(saved.sink.name, &now, problem)) {
        // An output that went (a headset unplugged) has nothing left to put back.
        if (problem->find("no output") == std::string::npos || !RemoveState()) return false;
        *done = "host sound off: " + saved.sink.name + " is gone, nothing to put back";
        return true;
    }
    // A failure returns with the state file still in place, so the same values can be put back by
    // a later try.
    if (!server.Set(saved.sink.name, &saved.sink.volumes, saved.sink.mute, problem)) return false;
    bool banners = saved.desktopBanners && SetDesktopBanners(*saved.desktopBanners);
    // The file goes only after the output has been restored, because it holds the only copy of the
    // old values.
    if (!RemoveState()) {
        *problem = "the computer's sound is put back, but the host sound state cannot be removed";
        return false;
    }
    *done =
        "host sound off: " + saved.sink.name + " is back at " + Percent(saved.sink.volumes) +
        (saved.sink.mute ? ", muted" : ", not muted") +
        (banners ? std::string(", notification banners ") + (*saved.desktopBanners ? "on" : "off")
                 : std::string());
    return true;
}

// Applies the active profile again, without saving anything. With host sound off it returns true
// and never contacts the sound server, so it can be called without asking first; the success
// message is dropped.
bool FollowActiveProfile(std::string* problem) {
    HostSoundSaved saved;
    problem->clear();
    if (!ReadHostSoundState(&saved, problem)) return problem->empty();
    Server server;
    std::string done;
    return server.Connect(problem) && ApplyProfile(server, saved, &done, problem);
}

}  // namespace handset::cli
