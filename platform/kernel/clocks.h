// The clocks as objects a part is handed: the handset's wall clock, and the steady clock its
// time-outs are measured by. Each part reads the real ones unless its host hands it others.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/kernel/types.h"

namespace handset {

using Milliseconds = std::chrono::milliseconds;

// The handset's local wall clock.
class WallClock {
  public:
    virtual ~WallClock() = default;
    // The local now, to the millisecond.
    virtual FILETIME LocalNow() const = 0;
    // The latest local moment the clock has shown (see GetLocalFileTimeReached).
    virtual FILETIME LocalReached() const = 0;
    // The handset's UTC now.
    virtual FILETIME UtcNow() const = 0;
    // How many times as fast as the host's the clock runs: a wait for a moment of this clock
    // lasts that many times less on the host.
    virtual uint32_t Rate() const { return 1; }
};

// The handset's own wall clock: host time moved by the handset's clock settings.
const WallClock& HandsetWallClock();

// The clock a time-out is measured by, and the sleeps of a wait that counts it.
class WaitClock {
  public:
    virtual ~WaitClock() = default;
    // Time since a fixed start of this clock's own.
    virtual Milliseconds Now() const = 0;
    // How long one blocking wait may last with `left` to go before the clock is read again:
    // all of it for the real clock.
    virtual Milliseconds Slice(Milliseconds left) const = 0;
    virtual void Sleep(Milliseconds span) const = 0;
};

// The host's monotonic clock.
const WaitClock& SteadyWaitClock();

}  // namespace handset
