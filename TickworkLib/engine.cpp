#include "TickworkLib/engine.h"

#include <algorithm>
#include <chrono>

#include "TickworkLib/arming_run.h"
#include "TickworkLib/engine_probe.h"
#include "platform/kernel/mutex.h"

namespace tickwork {

namespace {

int HandleNumber(const void* module) {
    return static_cast<int>(reinterpret_cast<uintptr_t>(module));
}

}  // namespace

void Engine::TraceHook(const char* what) {
    trace_->Write("%s, handle=%d", what, HandleNumber(module_));
}

bool Engine::Attach(std::string_view libraryPath, const void* moduleHandle) {
    if (worker_.joinable() || !DeriveEnginePaths(libraryPath, &paths_)) return false;
    module_ = moduleHandle;
    trace_ = std::make_unique<belltide::TraceLog>(paths_.traceFile, /*locked=*/true, *clocks_.wall);
    finished_ = std::make_unique<handset::Event>(/*manualReset=*/true, /*initiallySet=*/false);
    try {
        worker_ = std::thread([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    handset::Sleep(0);
    return true;
}

void Engine::TraceAttach() {
    if (!trace_) return;
    TraceHook("DLL_PROCESS_ATTACH started");
    TraceHook("DLL_PROCESS_ATTACH finished");
}

void Engine::Detach() {
    if (!worker_.joinable()) return;
    TraceHook("DLL_PROCESS_DETACH started");
    // A queue that takes no quit is closed at once, which ends the worker as well.
    (void)queue_.Post(handset::kQuitMessage);
    queue_.Close();
    (void)finished_->Wait(static_cast<uint32_t>(timings_.unloadWait.count()));
    // Past the wait the worker is still inside a run. Its code lives in this library, so
    // returning now would unmap code under a running thread; the run is bounded (the lock
    // wait is), so the unload waits for it to end.
    worker_.join();
    TraceHook("DLL_PROCESS_DETACH finished");
}

int32_t Engine::CalculateEvents() {
    if (!worker_.joinable()) return 0;
    {
        std::lock_guard<std::mutex> hold(outcomeMutex_);
        ++posted_;
    }
    bool posted = queue_.Post(handset::kCommandMessage);
    handset::Sleep(0);
    return posted ? 1 : 0;
}

void Engine::WorkerLoop() {
    for (;;) {
        uint32_t code = queue_.Wait();
        if (code == handset::kQuitMessage) break;
        if (code != handset::kCommandMessage) continue;
        // A burst of requests queued before the worker got to them costs one run.
        queue_.RemoveAll(handset::kCommandMessage);
        // Taken after the removal: every request counted here was posted before the run
        // starts, so the run's fresh read of the schedule covers it.
        uint64_t covered = 0;
        {
            std::lock_guard<std::mutex> hold(outcomeMutex_);
            covered = posted_;
        }
        Settle(covered, RunUnderArmingLock());
    }
    finished_->Set();
}

bool Engine::RunUnderArmingLock() {
    handset::NamedMutex lock;
    bool existed = false;
    if (!lock.Create(paths_.lockName, /*initiallyOwned=*/false, &existed)) return false;
    if (!WaitForArmingLock(lock)) {
        trace_->Write("Arming lock not obtained, request dropped");
        return false;  // the next request will do
    }
    ProbeRunBegins(paths_);
    ArmingResult result = RunArming(paths_, *trace_, *clocks_.wall);
    ProbeRunEnds(paths_);
    completedRuns_.fetch_add(1);
    lock.Release();
    return result == ArmingResult::Armed || result == ArmingResult::NothingDue ||
           result == ArmingResult::PassedPending;
}

// Waits for the lock until the wait clock has run lockWait on, in the slices the clock allows.
bool Engine::WaitForArmingLock(handset::NamedMutex& lock) {
    const handset::Milliseconds deadline = clocks_.wait->Now() + timings_.lockWait;
    for (;;) {
        const handset::Milliseconds left = deadline - clocks_.wait->Now();
        if (left <= handset::Milliseconds::zero()) return lock.Wait(0);
        const handset::Milliseconds slice = std::min(left, clocks_.wait->Slice(left));
        if (lock.Wait(static_cast<uint32_t>(slice.count()))) return true;
    }
}

void Engine::Settle(uint64_t covered, bool armed) {
    {
        std::lock_guard<std::mutex> hold(outcomeMutex_);
        covered_ = covered;
        lastArmed_ = armed;
    }
    settled_.notify_all();
}

int32_t Engine::ArmingOutcome(uint32_t waitMs) {
    std::unique_lock<std::mutex> hold(outcomeMutex_);
    const uint64_t wanted = posted_;
    if (wanted == 0) return -1;
    bool done = settled_.wait_for(hold, std::chrono::milliseconds(waitMs),
                                  [&] { return covered_ >= wanted; });
    if (!done) return -1;
    return lastArmed_ ? 1 : 0;
}

}  // namespace tickwork
