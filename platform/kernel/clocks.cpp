/*
 * Binds the WallClock and WaitClock interfaces to the handset's settings-driven time functions and
 * to the host's steady clock; neither object holds state of its own, so each accessor hands out
 * one shared const instance.
 */
#include "platform/kernel/clocks.h"

#include <thread>

#include "platform/kernel/clock.h"
#include "platform/kernel/kept_object.h"

namespace handset {

namespace {

class HandsetClock final : public WallClock {
  public:
    FILETIME LocalNow() const override { return GetLocalFileTime(); }
    FILETIME LocalReached() const override { return GetLocalFileTimeReached(); }
    FILETIME UtcNow() const override { return GetUtcFileTime(); }
    // Looks the settings up anew on each call, so a changed rate is picked up while running;
    // settings that cannot be read come back with the default rate of 1.
    uint32_t Rate() const override {
        ClockSettings settings;
        ReadClockSettings(&settings);
        return settings.rate;
    }
};

class SteadyClock final : public WaitClock {
  public:
    Milliseconds Now() const override {
        return std::chrono::duration_cast<Milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    Milliseconds Slice(Milliseconds left) const override { return left; }
    void Sleep(Milliseconds span) const override { std::this_thread::sleep_for(span); }
};

}  // namespace

// Never destroyed: exit handlers and the engine's unload may still read them.
const WallClock& HandsetWallClock() {
    static const HandsetClock* clock = MakeKeptObject<HandsetClock>();
    return *clock;
}

const WaitClock& SteadyWaitClock() {
    static const SteadyClock* clock = MakeKeptObject<SteadyClock>();
    return *clock;
}

}  // namespace handset
