// A clock for tests that moves only when told to, or by the sleeps of those who wait by it.
//
// Every read is counted, so a test can tell that a waiter has looked at the clock since it
// was moved: a waiter that read it twice after a move did not give up at the first read.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/kernel/clocks.h"

namespace handset::testing {

class ManualClock final : public WallClock, public WaitClock {
  public:
    // Waits by this clock block for this long at most before they read it again.
    static constexpr Milliseconds kSlice{5};

    explicit ManualClock(FILETIME localStart = {}) : localStart_(localStart) {}

    FILETIME LocalNow() const override {
        std::lock_guard<std::mutex> hold(mutex_);
        Count();
        const int64_t ticks = static_cast<int64_t>(localStart_.ticks) +
                              elapsed_.count() * static_cast<int64_t>(kTicksPerMillisecond);
        return FILETIME{static_cast<uint64_t>(ticks)};
    }
    FILETIME LocalReached() const override { return LocalNow(); }
    // A zone of UTC+00:00.
    FILETIME UtcNow() const override { return LocalNow(); }

    Milliseconds Now() const override {
        std::lock_guard<std::mutex> hold(mutex_);
        Count();
        return elapsed_;
    }
    Milliseconds Slice(Milliseconds left) const override { return std::min(left, kSlice); }
    // The span passes at once.
    void Sleep(Milliseconds span) const override {
        std::lock_guard<std::mutex> hold(mutex_);
        elapsed_ += span;
    }

    // Moves the clock to `elapsed` past its start; the reads made so far, for AwaitReads.
    uint64_t MoveTo(Milliseconds elapsed) {
        std::lock_guard<std::mutex> hold(mutex_);
        elapsed_ = elapsed;
        return reads_;
    }
    // Sets the wall clock to `local`; the wait clock stays where it is.
    void SetLocal(FILETIME local) {
        std::lock_guard<std::mutex> hold(mutex_);
        localStart_ =
            FILETIME{local.ticks - static_cast<uint64_t>(elapsed_.count()) * kTicksPerMillisecond};
    }
    Milliseconds Elapsed() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return elapsed_;
    }
    // Waits, in real time up to `limit`, until the clock was read `count` times after the
    // first `past` reads; false when it was not.
    bool AwaitReads(uint64_t past, uint64_t count,
                    Milliseconds limit = Milliseconds(30'000)) const {
        std::unique_lock<std::mutex> hold(mutex_);
        return read_.wait_for(hold, limit, [&] { return reads_ >= past + count; });
    }

  private:
    void Count() const {
        ++reads_;
        read_.notify_all();
    }

    FILETIME localStart_;
    mutable std::mutex mutex_;
    mutable std::condition_variable read_;
    mutable Milliseconds elapsed_{0};
    mutable uint64_t reads_ = 0;
};

}  // namespace handset::testing
