// handset call: an incoming call on the phone, ringing as its active profile says.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "handset/autoprof/profile_state.h"
#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "handset/profile_sound.h"
#include "platform/screen/call_request.h"
#include "platform/screen/screen_client.h"
#include "platform/sound/ringer.h"
#include "platform/sound/wav.h"

namespace handset::cli {

namespace {

// Sends one call to the program that shows the handset's screen, follows it to its end and reports
// how much was played and how loud it was. RunCall checks the options, reserves the recording's
// part file, reads the profile's sound and computes the whole ring in advance; RingOnScreen sends
// it and polls. The screen reports progress only as a number of frames, so the recording, the
// length and the loudness are all taken from the start of that local ring. A stop signal just sets
// gHangUp, which the polling loop turns into a request to end the call.
constexpr const char* kName = "call";
constexpr uint32_t kDefaultSeconds = 10;
constexpr size_t kMaxNumber = 32;
// Also roughly how long a stop signal may wait before the polling loop sees it and hangs up.
constexpr auto kPoll = std::chrono::milliseconds(50);

void PrintHelp() {
    std::printf(
        "usage: handset call [--from NUMBER] [--seconds N] [--record FILE.wav] [--json]\n\n"
        "An incoming call on the handset, ringing as the active profile says: its ring tone\n"
        "looped at its ring volume (nothing at volume 0), the phone vibrating when the\n"
        "profile vibrates. The program that shows the handset's screen shows the call over\n"
        "whatever runs until Back dismisses it or it has rung N seconds (1 to %u, default\n"
        "%u); in a window the ring plays through the computer's sound server and the phone\n"
        "shakes while it vibrates. The command ends with the call.\n\n"
        "--from NUMBER  the caller's number (digits, spaces and + - ( ) * #; up to %zu)\n"
        "--record FILE  writes exactly the samples the call played (16-bit mono WAVE at\n"
        "               %u Hz): those handed to the sound server, or off-screen those whose\n"
        "               time passed; silence for a silent profile. The file is written\n"
        "               when the call ends and replaces FILE whole; a FILE that cannot be\n"
        "               written is refused before the phone rings.\n\n"
        "Without a program showing the screen the call is neither seen nor heard and ends\n"
        "at once; --record then holds the whole ring. Ctrl-C hangs up.\n"
        "Prints what rang and its loudness (the RMS of what was played, also in dB below\n"
        "full scale); --json prints one object (its fields are listed in docs/cli.md).\n",
        kMaxCallSeconds, kDefaultSeconds, kMaxNumber, kRingRate);
}

// Written by a signal handler and read by the loop in RingOnScreen, hence atomic. Nothing sets it
// back to false.
std::atomic<bool> gHangUp{false};

// Very little may be done inside a signal handler, so this one only leaves a mark; the request to
// the screen and the clean-up happen in the normal flow.
void OnStop(int) {
    gHangUp = true;
}

// Permitted characters alone are not enough, at least one digit must be among them: "+49 (30)"
// passes, "+()" does not, and 33 characters are too many whatever they are.
bool ValidNumber(const std::string& number) {
    if (number.empty() || number.size() > kMaxNumber) return false;
    bool digit = false;
    for (char c : number) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (!std::strchr(" +-()*#", c)) {
            return false;
        }
    }
    return digit;
}

// The WAVE file the call is recorded to: a part file beside the target made before the phone
// rings (so a place that cannot be written is refused first), renamed over the target once
// the call is over.
class Recording {
  public:
    // Covers every return from RunCall after Begin, so a call that fails leaves no part file.
    // After a successful Commit only the folder is left to close.
    ~Recording() { Abandon(); }

    // Later steps name their files relative to folder_, so the part file and the target stay in
    // the same folder even if that folder is renamed during the call.
    bool Begin(const std::string& path, std::string* problem) {
        if (path.empty() || path.back() == '/') {
            *problem = "'" + path + "' names no file";
            return false;
        }
        const size_t slash = path.find_last_of('/');
        // The slash stays on the folder: "/a.wav" gives "/" rather than an empty text, "x/a.wav"
        // gives "x/", and a bare "a.wav" means the current folder.
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        name_ = slash == std::string::npos ? path : path.substr(slash + 1);
        shown_ = path;
        // An O_PATH descriptor serves openat, renameat and unlinkat but cannot be synced, which is
        // why Commit opens the folder a second time.
        folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) {
            *problem = "cannot write '" + path + "': " + std::strerror(errno);
            return false;
        }
        struct stat existing;
        // The link itself is examined, not what it points to, because the later rename would
        // replace the link. A target that does not exist yet passes.
        if (fstatat(folder_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISREG(existing.st_mode)) {
            *problem = "'" + path + "' is there and is no plain file";
            return false;
        }
        // O_EXCL refuses a name already in use, and the next number is tried: for a.wav in process
        // 41 first ".a.wav.41.0.part", then ".a.wav.41.1.part". Any other error would be the same
        // for every number, so it ends the loop.
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            part_ = "." + name_ + "." + std::to_string(getpid()) + "." + std::to_string(attempt) +
                    ".part";
            fd_ = openat(folder_, part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            *problem = "cannot write '" + path + "': " + std::strerror(errno);
            // The last name tried may be a file this object did not make; forgetting it keeps
            // Abandon from deleting that file.
            part_.clear();
            return false;
        }
        return true;
    }

    // The order protects the target: all bytes are written and synced to the part file before the
    // rename, so a failure up to that point leaves an older recording as it was.
    bool Commit(const Pcm& pcm, std::string* problem) {
        const std::string bytes = EncodeWav(pcm);
        size_t done = 0;
        while (done < bytes.size()) {
            // write may take fewer bytes than offered, so done advances by what was taken. An
            // interrupted write is repeated, since the stop handlers from RingOnScreen are still
            // installed.
            ssize_t wrote = write(fd_, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) break;
            done += size_t(wrote);
        }
        if (done != bytes.size() || fsync(fd_) != 0 || close(fd_) != 0) {
            fd_ = -1;
            *problem = "cannot write '" + shown_ + "': " + std::strerror(errno);
            return false;
        }
        fd_ = -1;
        // If this fails, part_ keeps its name, so the destructor removes the part file.
        if (renameat(folder_, part_.c_str(), folder_, name_.c_str()) != 0) {
            *problem = "cannot write '" + shown_ + "': " + std::strerror(errno);
            return false;
        }
        // The part name is gone after the rename; clearing it leaves Abandon nothing to unlink.
        part_.clear();
        // Syncing the folder makes the rename itself last through a power loss. The recording is
        // already in place, so a failure here is not reported.
        int folder = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
        return true;
    }

    // The part file is unlinked through folder_, so the folder must be closed last. Each member is
    // reset as it is released, which makes a second call harmless.
    void Abandon() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (!part_.empty()) unlinkat(folder_, part_.c_str(), 0);
        part_.clear();
        if (folder_ >= 0) close(folder_);
        folder_ = -1;
    }

  private:
    int folder_ = -1;
    int fd_ = -1;
    // name_ is the last part of the path, relative to folder_; part_ is non-empty as long as
    // Abandon has a file to remove; shown_ is the path as typed, for messages.
    std::string name_, part_, shown_;
};

// The defaults describe a call that no screen took; in that case RingOnScreen fills in played and
// nothing else.
struct Outcome {
    std::string shown;  // "window", "offscreen", or empty: no screen
    std::string sound;  // "server", "silent", "unheard", "nodevice", or empty
    std::string ended = "unshown";
    // Frames counted from the start of the ring, at most request.frames.
    size_t played = 0;
};

// Asks the screen, "OK ..." words after OK; false when it does not answer or says ERR
// (*refusal then holds its reason).
bool Ask(const std::string& socket, const std::string& request, std::vector<std::string>* words,
         std::string* refusal) {
    std::string line;
    // Without an answer *refusal stays as it was. RingOnScreen relies on this to tell a missing
    // screen from one that refused the call.
    if (!ScreenRequest(socket, request, &line, nullptr)) return false;
    if (line.rfind("OK", 0) != 0) {
        if (refusal) *refusal = line.rfind("ERR ", 0) == 0 ? line.substr(4) : line;
        return false;
    }
    words->clear();
    // Starts after "OK" and skips runs of spaces, so "OK 7  window server" yields "7", "window"
    // and "server" with no empty word between.
    size_t at = 2;
    while (at < line.size()) {
        size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        words->push_back(line.substr(start, end - start));
        at = end;
    }
    return true;
}

// A word with anything after its digits counts as 0, and a number above max is cut to it: with max
// 800, "900" gives 800 and "90x" gives 0. This keeps a strange answer from claiming more than the
// ring holds.
size_t NumberOf(const std::string& word, size_t max) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(word.c_str(), &end, 10);
    return end && *end == '\0' ? std::min<size_t>(size_t(value), max) : 0;
}

// Rings on the screen and waits for the call's end. False with *problem when the screen
// refused the call.
bool RingOnScreen(const CallRequest& request, uint32_t seconds, Outcome* outcome,
                  const std::function<void(const Outcome&)>& ringing, std::string* problem) {
    // Taken before the call can show: a stop that comes as soon as it shows hangs up, rather
    // than ending the command before it has said anything.
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::string socket;
    std::vector<std::string> words;
    std::string refusal;
    // No socket path and no answer both leave refusal empty. The call then counts as rung in full
    // and the function returns at once, without waiting out the seconds. Only an answer that
    // carries a reason is an error.
    if (!ScreenSocketPathOfHandset(&socket) ||
        !Ask(socket, FormatCallRequest(request), &words, &refusal)) {
        if (refusal.empty()) {
            outcome->played = request.frames;  // nothing to hang up on: it all "rang"
            return true;
        }
        *problem = "the screen did not take the call: " + refusal;
        return false;
    }
    // The call's id, where it is shown and how it sounds are read by position below, so fewer than
    // three words cannot be used.
    if (words.size() < 3) {
        *problem = "the screen answered the call in a way this command does not know";
        return false;
    }
    const std::string id = words[0];
    outcome->shown = words[1];
    outcome->sound = words[2];
    ringing(*outcome);
    // The screen should end the call itself; this limit is for one that does not. A ring of 10
    // seconds is hung up from here after 25. The steady clock keeps changes of the host's time out
    // of it.
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds) + std::chrono::seconds(15);
    bool hungUp = false;
    for (;;) {
        // CALLEND is sent once, and the loop then goes on asking for the state, so the final
        // number of frames is still collected after a hang-up.
        if ((gHangUp || std::chrono::steady_clock::now() > giveUp) && !hungUp) {
            Ask(socket, "CALLEND " + id, &words, nullptr);
            hungUp = true;
        }
        // played keeps the count from the last answer, so it can lag the real end by about one
        // poll.
        if (!Ask(socket, "CALLSTATE " + id, &words, nullptr)) {
            outcome->ended = "closed";  // the program went with the call: what it had played
            break;
        }
        // Read before the check for "ended", because the answer that ends the call also carries
        // its final count.
        if (words.size() >= 2) outcome->played = NumberOf(words[1], request.frames);
        if (!words.empty() && words[0] == "ended") {
            outcome->ended = words.size() >= 3 ? words[2] : "closed";
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

std::string Fixed(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

int RunCall(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(
            kName, args,
            {{"--from", true}, {"--seconds", true}, {"--record", true}, {"--json", false}},
            PrintHelp, &parsed, &status)) {
        return status;
    }
    if (!parsed.positionals.empty()) {
        return Misuse(kName, "unexpected argument '" + parsed.positionals[0] + "'");
    }
    std::string from;
    if (auto it = parsed.values.find("--from"); it != parsed.values.end()) {
        if (!ValidNumber(it->second)) {
            return Misuse(kName, "'" + PrintableText(it->second) +
                                     "' is no phone number (digits, spaces and + - ( ) * #)");
        }
        from = it->second;
    }
    uint32_t seconds = kDefaultSeconds;
    if (auto it = parsed.values.find("--seconds"); it != parsed.values.end()) {
        const std::string& word = it->second;
        // Three digits at most keep std::stoul from overflowing or throwing. Anything else becomes
        // 0, which the range check below refuses: "007" is 7, while "1e2" and "0010" are refused.
        const bool digits = !word.empty() && word.size() <= 3 &&
                            word.find_first_not_of("0123456789") == std::string::npos;
        seconds = digits ? uint32_t(std::stoul(word)) : 0;
        if (seconds < 1 || seconds > kMaxCallSeconds) {
            return Misuse(kName, "--seconds takes 1 to " + std::to_string(kMaxCallSeconds) +
                                     ", not '" + PrintableText(word) + "'");
        }
    }
    // Declared at function level so that its destructor watches over every return below.
    Recording recording;
    std::string recordPath;
    if (auto it = parsed.values.find("--record"); it != parsed.values.end()) {
        std::string problem;
        recordPath = it->second;
        // Creates the part file now, ahead of the handset lookup and the ring, so an unwritable
        // place is reported as misuse.
        if (!recording.Begin(recordPath, &problem)) return Misuse(kName, PrintableText(problem));
    }
    if (!PrepareHandset(kName)) return kFailure;

    // The active profile's sound; a profile without settings rings as a new one does.
    std::string active, keyName, problem;
    SoundSettings sound;
    const bool hasActive = ReadActiveProfile(&active);
    if (hasActive && FindSoundProfile(active, &keyName) &&
        !ReadSoundSettings(keyName, &sound, &problem)) {
        return Fail(kName, problem + ": the phone did not ring");
    }
    Pcm tone;
    // A silent profile never loads its tone, so a ring tone that is missing or unreadable stops
    // the call only when it would be heard.
    if (sound.ringVolume > 0 && !LoadRingTone(sound.ringTone, &tone, &problem)) {
        return Fail(kName, "the profile " + (hasActive ? active : std::string("(none)")) +
                               " cannot ring: " + problem);
    }
    CallRequest request;
    request.frames = size_t(seconds) * kRingRate;
    request.rate = kRingRate;
    request.vibrate = sound.vibrate;
    request.from = from;
    // At volume 0 the request goes out without samples, and request.frames alone gives the call
    // its length. The local ring is still needed for the recording and the loudness.
    std::vector<int16_t> ring = RingSamples(tone, sound.ringVolume, request.frames);
    if (sound.ringVolume > 0) request.samples = ring;

    const std::string profileText = hasActive ? PrintableText(active) : "(no active profile)";
    auto where = [](const Outcome& o) {
        return o.shown.empty()       ? std::string("unseen (no program shows the screen)")
               : o.shown == "window" ? std::string("in the window")
                                     : std::string("off-screen");
    };
    // Told at once, so a person (or a script) knows the call is on the screen.
    auto ringing = [&](const Outcome& o) {
        // With --json the output is one object, so nothing may be printed ahead of it.
        if (parsed.Has("--json")) return;
        std::printf("ringing as %s (volume %u, vibrate %s), %s; Back dismisses it\n",
                    profileText.c_str(), sound.ringVolume, OnOff(sound.vibrate), where(o).c_str());
        // Into a pipe stdout is buffered in blocks; without the flush a script would see this line
        // only after the call.
        std::fflush(stdout);
    };
    Outcome outcome;
    if (!RingOnScreen(request, seconds, &outcome, ringing, &problem)) return Fail(kName, problem);
    Pcm played;
    played.rate = kRingRate;
    played.channels = 1;
    // Cuts the ring to what was played: a 10-second call dismissed after 2 seconds keeps the first
    // 2 seconds of samples. The min keeps the end iterator inside ring.
    played.samples.assign(ring.begin(), ring.begin() + long(std::min(outcome.played, ring.size())));
    // Done before the closing report, so that a recording that could not be written is never
    // announced as recorded.
    if (!recordPath.empty() && !recording.Commit(played, &problem)) return Fail(kName, problem);

    const double rms = Rms(played.samples);
    const double dbfs = RmsDecibels(played.samples);
    const double rang = double(played.samples.size()) / kRingRate;
    if (parsed.Has("--json")) {
        // Returns the address of its argument, so it may only be given strings that outlive the
        // writer's use of them; those passed below are locals of this function.
        auto orNull = [](const std::string& text) { return text.empty() ? nullptr : &text; };
        JsonWriter out;
        out.BeginObject()
            .Key("from")
            .StringOrNull(orNull(from))
            .Key("profile")
            .StringOrNull(hasActive ? &active : nullptr)
            .Key("volume")
            .Unsigned(sound.ringVolume)
            .Key("vibrate")
            .Bool(sound.vibrate)
            .Key("shown")
            .StringOrNull(orNull(outcome.shown))
            .Key("sound")
            .StringOrNull(orNull(outcome.sound))
            .Key("ended")
            .String(outcome.ended)
            .Key("seconds")
            .Number(rang, 3)
            .Key("frames")
            .Unsigned(played.samples.size())
            .Key("rate")
            .Unsigned(kRingRate)
            .Key("rms")
            .Number(rms, 6)
            .Key("rms_dbfs");
        // Silence has no finite level in decibels, and JSON has no way to write infinity, so the
        // field is null.
        if (rms > 0) {
            out.Number(dbfs, 1);
        } else {
            out.Null();
        }
        out.Key("record").StringOrNull(orNull(recordPath)).End().Print();
        return 0;
    }
    // The strings built inside the arguments live until the whole printf statement ends, so their
    // c_str() pointers are still valid when they are printed.
    std::printf("call%s: %s s as %s (volume %u, vibrate %s), %s; ended: %s\n",
                from.empty() ? "" : (" from " + PrintableText(from)).c_str(),
                Fixed(rang, 1).c_str(), profileText.c_str(), sound.ringVolume, OnOff(sound.vibrate),
                where(outcome).c_str(), outcome.ended.c_str());
    if (outcome.sound == "nodevice") {
        std::printf("the window has no sound device: nothing was heard\n");
    }
    std::printf(
        "loudness: %s\n",
        rms > 0 ? ("RMS " + Fixed(rms, 4) + " (" + Fixed(dbfs, 1) + " dBFS)").c_str() : "silence");
    if (!recordPath.empty()) {
        std::printf("recorded: %s (%zu samples at %u Hz)\n", PrintableText(recordPath).c_str(),
                    played.samples.size(), kRingRate);
    }
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(call, "call", "an incoming call, ringing as the active profile says", RunCall);

}  // namespace handset::cli
