/*
 * Answers the call requests of the socket, one line in and one line out. A request is parsed on
 * the calling thread, then run on the display thread, which alone touches the shared call state.
 * That state holds at most one ringing call and the outcome of the last one that ended. The call
 * window gets two callbacks, one asking whether the call still rings and one reporting its end;
 * both find the call by id, so a late one does nothing. The audio thread shares only the feed with
 * the rest.
 */
#include "platform/screen/screen_call.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "platform/screen/call_request.h"
#include "platform/screen/screen.h"
#include "platform/screen/sdl_window.h"
#include "platform/ui/display.h"
#include "platform/ui/shell/incoming_call.h"

namespace handset {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kUiTimeoutMs = 10000;
// After the last sample went to the sound server, the call stays until it has been heard.
constexpr auto kDrain = std::chrono::milliseconds(250);
// A sound server that stops taking samples does not keep the call ringing for ever.
constexpr auto kStallGrace = std::chrono::seconds(3);

// What the audio thread reads: the samples and how far it is.
struct Feed {
    std::vector<int16_t> samples;
    // Samples copied out so far, written by the audio thread and read by the user-interface
    // thread. The samples themselves are in place before the device opens and do not change after
    // it, so only this count is atomic.
    std::atomic<size_t> handed{0};
};

// SDL asks in bytes, two to a sample. With 2048 bytes wanted and 300 samples left, 600 bytes are
// copied and 1448 zeroed; once the samples run out, each round is all silence. The count never
// passes the number of samples, so the subtraction cannot wrap.
void FeedAudio(void* data, Uint8* stream, int length) {
    auto* feed = static_cast<Feed*>(data);
    const size_t wanted = size_t(length) / 2;
    const size_t at = feed->handed.load();
    const size_t count = std::min(wanted, feed->samples.size() - at);
    std::memcpy(stream, feed->samples.data() + at, count * 2);
    std::memset(stream + count * 2, 0, (wanted - count) * 2);
    feed->handed.store(at + count);
}

struct Ringing {
    uint64_t id = 0;
    size_t frames = 0;
    uint32_t rate = 0;
    bool vibrate = false;
    Clock::time_point started;
    HWND window = nullptr;
    // Null without an open device; progress and end then go by the clock.
    std::unique_ptr<Feed> feed;  // with the device open, the samples that go to it
    SDL_AudioDeviceID device = 0;
    // When StillRings first saw every sample handed over; the drain time counts from there.
    std::optional<Clock::time_point> allHanded;
};

struct Ended {
    uint64_t id = 0;
    size_t played = 0;
    std::string how;
};

// UI thread only.
struct Calls {
    // The first call gets 1, so 0 in Ended means that no call has ended yet.
    uint64_t lastId = 0;
    std::unique_ptr<Ringing> ringing;
    Ended ended;
    bool audioUp = false;
};

Calls& State() {
    static Calls calls;
    return calls;
}

// Samples that would have sounded by now: 1500 ms at a rate of 8000 gives 12000, capped at the
// call's length.
size_t ByTime(const Ringing& call) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - call.started);
    return std::min(call.frames, size_t(uint64_t(elapsed.count()) * call.rate / 1000));
}

size_t Played(const Ringing& call) {
    return call.feed ? std::min(call.frames, call.feed->handed.load()) : ByTime(call);
}

SdlWindow* Window() {
    return ScreenSdlWindow();
}

// Opens the sound server's output for the samples; "server", or why not.
std::string OpenAudio(Ringing* call, std::vector<int16_t> samples) {
    Calls& calls = State();
    if (!calls.audioUp) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return "nodevice";
        calls.audioUp = true;
    }
    auto feed = std::make_unique<Feed>();
    feed->samples = std::move(samples);
    SDL_AudioSpec want{}, have{};
    want.freq = int(call->rate);
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = FeedAudio;
    // The device keeps this raw pointer; moving the unique_ptr into the call below leaves the Feed
    // at the same address.
    want.userdata = feed.get();
    // SDL converts to whatever the device takes, so what is handed is what was asked for.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return "nodevice";
    call->feed = std::move(feed);
    call->device = device;
    // SDL opens a device paused, so no samples are taken until this.
    SDL_PauseAudioDevice(device, 0);
    return "server";
}

// Must run before the Ringing is destroyed: that frees the feed but does not close the device
// reading it.
void StopRinging(Ringing* call) {
    if (call->device != 0) {
        SDL_CloseAudioDevice(call->device);  // the audio thread is done with the feed after it
        call->device = 0;
    }
    if (call->vibrate && Window()) Window()->SetShaking(false);
}

// The first report of an end wins: it takes the call out of the state, so a second one for the
// same id returns early.
void Finish(uint64_t id, const char* how) {
    Calls& calls = State();
    if (!calls.ringing || calls.ringing->id != id) return;
    std::unique_ptr<Ringing> call = std::move(calls.ringing);
    StopRinging(call.get());
    const bool over = std::string_view(how) == "over";
    // A call without a feed that ran its course counts as played in full, whatever the clock says;
    // with a feed, the count handed over stands, even if short.
    calls.ended = Ended{id, over && !call->feed ? call->frames : Played(*call), how};
}

// For 16000 frames at a rate of 8000, a call without a feed rings for 2 s. With one it rings until
// 250 ms after all samples were seen handed over, or gives up at 5 s if they never are.
bool StillRings(uint64_t id) {
    Calls& calls = State();
    if (!calls.ringing || calls.ringing->id != id) return false;
    Ringing& call = *calls.ringing;
    const auto now = Clock::now();
    const auto length = std::chrono::milliseconds(uint64_t(call.frames) * 1000 / call.rate);
    if (!call.feed) return now - call.started < length;
    if (call.feed->handed.load() >= call.frames) {
        if (!call.allHanded) call.allHanded = now;
        return now - *call.allHanded < kDrain;
    }
    return now - call.started < length + kStallGrace;
}

std::string StartCall(CallRequest request) {
    Calls& calls = State();
    if (calls.ringing) return "ERR a call is ringing already\n";
    auto call = std::make_unique<Ringing>();
    call->id = ++calls.lastId;
    call->frames = request.frames;
    call->rate = request.rate;
    call->vibrate = request.vibrate;
    const bool audible = std::any_of(request.samples.begin(), request.samples.end(),
                                     [](int16_t s) { return s != 0; });
    // This word ends the answer, as in "OK 1 window server". A device that fails to open does not
    // stop the call, which then rings by the clock.
    std::string sound = !audible ? "silent" : Window() ? "" : "unheard";
    if (sound.empty()) sound = OpenAudio(call.get(), std::move(request.samples));
    IncomingCallView view{request.from, audible, request.vibrate};
    const uint64_t id = call->id;
    call->started = Clock::now();
    // Stored before the window is made, because both callbacks look the call up here.
    calls.ringing = std::move(call);
    HWND window = ShowIncomingCall(
        view, [id] { return StillRings(id); }, [id](CallEnd how) { Finish(id, CallEndName(how)); });
    if (!window) {
        StopRinging(calls.ringing.get());
        // Dropped without an entry in Ended, so asking for this id later finds no such call.
        calls.ringing.reset();
        return "ERR the screen cannot show a call\n";
    }
    calls.ringing->window = window;
    if (request.vibrate && Window()) Window()->SetShaking(true);
    return "OK " + std::to_string(id) + (Window() ? " window " : " offscreen ") + sound + "\n";
}

std::string CallState(uint64_t id) {
    Calls& calls = State();
    if (calls.ringing && calls.ringing->id == id) {
        return "OK ringing " + std::to_string(Played(*calls.ringing)) + "\n";
    }
    if (calls.ended.id == id && id != 0) {
        return "OK ended " + std::to_string(calls.ended.played) + " " + calls.ended.how + "\n";
    }
    return "ERR no such call\n";
}

// Hanging up the call that ended last also answers OK, so a repeated request is no error.
std::string HangUp(uint64_t id) {
    Calls& calls = State();
    if (calls.ringing && calls.ringing->id == id) {
        EndIncomingCall(calls.ringing->window);
        Finish(id, "hung_up");  // in case the window had gone already
        return "OK\n";
    }
    return calls.ended.id == id && id != 0 ? "OK\n" : "ERR no such call\n";
}

}  // namespace

std::string AnswerCallRequest(std::string_view line) {
    const size_t space = line.find(' ');
    const std::string_view verb = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    std::string answer;
    std::function<void()> work;
    if (verb == "CALL") {
        // Shared, so that copying the std::function does not copy the samples, and StartCall can
        // move them out.
        auto request = std::make_shared<CallRequest>();
        if (!ParseCallRequest(rest, request.get())) return "ERR malformed call\n";
        work = [request, &answer] { answer = StartCall(std::move(*request)); };
    } else {
        uint64_t id = 0;
        if (!call_detail::Number(rest, UINT64_MAX / 10, &id)) return "ERR malformed call\n";
        if (verb == "CALLSTATE") {
            work = [id, &answer] { answer = CallState(id); };
        } else if (verb == "CALLEND") {
            work = [id, &answer] { answer = HangUp(id); };
        } else {
            return "ERR unknown request\n";
        }
    }
    switch (SendToDisplayThread(work, kUiTimeoutMs)) {
        case DisplayCall::Ran:
            return answer;
        case DisplayCall::NoScreen:
            return "ERR no screen\n";
        case DisplayCall::Ended:
            return "ERR the program has ended\n";
        case DisplayCall::TimedOut:
            break;
    }
    return "ERR the program does not respond\n";
}

void EndScreenCalls() {
    Calls& calls = State();
    if (calls.ringing) {
        // Copied first, since Finish destroys the Ringing that holds it.
        HWND window = calls.ringing->window;
        Finish(calls.ringing->id, "closed");
        EndIncomingCall(window);  // its report comes after the call's end and is not heard
    }
    if (calls.audioUp) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        calls.audioUp = false;
    }
}

}  // namespace handset
