// The engine of one process: its paths, its trace and its worker.
//
// CalculateEvents only posts a re-arm request; the worker coalesces whatever requests are
// queued into one run, and runs of every process on the same schedule take turns under the
// named arming lock. The library's load creates an Engine and calls Attach; its unload calls
// Detach, which lets queued requests finish first. Tests and benchmarks create Engines in
// their own process with any library path.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "TickworkLib/engine_paths.h"
#include "TickworkLib/request_queue.h"
#include "common/trace.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/thread.h"

namespace tickwork {

// How long the engine waits. The library's own engine takes the defaults; a host that makes
// its engines itself (tests, benchmarks) may wait otherwise.
struct EngineTimings {
    handset::Milliseconds lockWait{10'000};    // a run waits this long for the arming lock
    handset::Milliseconds unloadWait{10'000};  // unload waits this long for the worker
};

// The clocks the engine reads: its runs' now, and the one the lock wait is measured by. They
// outlive the engine.
struct EngineClocks {
    const handset::WallClock* wall = &handset::HandsetWallClock();
    const handset::WaitClock* wait = &handset::SteadyWaitClock();
};

class Engine {
  public:
    explicit Engine(EngineTimings timings = {}, EngineClocks clocks = {})
        : timings_(timings), clocks_(clocks) {}
    ~Engine() { Detach(); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Derives the paths from the library's own device path and starts the worker. False when
    // the paths cannot be derived or no thread can be started; CalculateEvents then answers 0.
    [[nodiscard]] bool Attach(std::string_view libraryPath, const void* moduleHandle);
    // Posts quit behind any queued requests and waits for the worker.
    void Detach();
    // The attach lines of the trace. Kept apart from Attach: a library's load hook runs before
    // the static objects of the code linked into it are built, and the trace reads settings.
    void TraceAttach();

    // 1 when the request was posted to the worker, 0 when there is no worker.
    int32_t CalculateEvents();
    // Waits at most waitMs until every request posted so far is settled (run or dropped):
    // 1 when the last settled one armed, 0 when it failed or was dropped, -1 no answer.
    int32_t ArmingOutcome(uint32_t waitMs);

    const EnginePaths& paths() const { return paths_; }
    // Runs that got the lock and completed, for tests.
    uint64_t completedRuns() const { return completedRuns_.load(); }

  private:
    void WorkerLoop();
    [[nodiscard]] bool RunUnderArmingLock();
    [[nodiscard]] bool WaitForArmingLock(handset::NamedMutex& lock);
    void Settle(uint64_t covered, bool armed);
    void TraceHook(const char* what);

    const EngineTimings timings_;
    const EngineClocks clocks_;
    EnginePaths paths_;
    const void* module_ = nullptr;
    std::unique_ptr<belltide::TraceLog> trace_;
    std::unique_ptr<handset::Event> finished_;
    RequestQueue queue_;
    std::thread worker_;
    std::atomic<uint64_t> completedRuns_{0};
    // Requests posted, and how many of them the last settled run covered; with its outcome.
    std::mutex outcomeMutex_;
    std::condition_variable settled_;
    uint64_t posted_ = 0;
    uint64_t covered_ = 0;
    bool lastArmed_ = false;
};

}  // namespace tickwork
