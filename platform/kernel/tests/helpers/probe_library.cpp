// A device library for the module tests: exports, observable load and unload hooks, and a
// worker thread with a message queue that lives from load to unload, as an engine library's
// worker does.
#include <atomic>
#include <cstdlib>

#include "platform/kernel/thread.h"

namespace {

constexpr uint32_t kWorkMessage = handset::kCommandMessage;

int* detachFlag = nullptr;
int* handledAtDetach = nullptr;
int attachCount = 0;
std::atomic<int> handled{0};

// Coalesces queued work messages the way a re-arm worker does: each wake-up handles one.
int WorkerLoop() {
    handset::Message message;
    while (handset::GetMessage(&message)) {
        if (message.code != kWorkMessage) continue;
        handset::RemoveMessages(kWorkMessage);
        handset::Sleep(static_cast<uint32_t>(message.wParam));
        ++handled;
    }
    return 0;
}

struct Hooks {
    handset::Thread worker;
    Hooks() {
        ++attachCount;
        if (!worker.Start(WorkerLoop)) std::abort();  // nothing to probe without it
        handset::Sleep(0);
    }
    ~Hooks() {
        // Messages posted before the quit are handled first, so unloading waits for them.
        // A quit that cannot be posted shows as the join's time-out below.
        (void)handset::PostThreadMessage(worker.id(), handset::kQuitMessage, 0, 0);
        bool joined = worker.Join(30'000);
        if (handledAtDetach != nullptr) *handledAtDetach = joined ? handled.load() : -1;
        if (detachFlag != nullptr) *detachFlag = 1;
    }
} hooks;

}  // namespace

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT int ProbeAnswer() {
    return 42;
}

PROBE_EXPORT int ProbeAttachCount() {
    return attachCount;
}

// Filled by the unload hook, so a caller can see that it ran before FreeLibrary returned and
// how much work the worker had done when it ended (-1: it did not end).
PROBE_EXPORT void ProbeWatchDetach(int* detached, int* handledWhenDone) {
    detachFlag = detached;
    handledAtDetach = handledWhenDone;
}

// Queues work taking `milliseconds` on the worker; 1 when posted.
PROBE_EXPORT int ProbeQueueWork(int milliseconds) {
    return handset::PostThreadMessage(hooks.worker.id(), kWorkMessage,
                                      static_cast<uintptr_t>(milliseconds), 0)
               ? 1
               : 0;
}

PROBE_EXPORT int ProbeHandledCount() {
    return handled.load();
}
