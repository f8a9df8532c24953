// The engine library: its load starts this process's engine, its unload stops it.
//
// The load hook runs first of all the library's initialisers, before the static objects of
// the handset and schedule code linked into it exist, so it does only what needs none of
// them: derive the paths and start the worker, which waits for a request. Whatever needs the
// rest (the trace's attach lines) waits for the first CalculateEvents, which a client can
// only make once the load is complete. That call also registers the stop with the library's
// exit handlers: registered after every static object, it runs before their destructors both
// at unload and at process exit, so a run in progress never meets a destroyed object.
#include <cstdlib>
#include <mutex>
#include <string>

#include "TickworkLib/calculate_events.h"
#include "TickworkLib/engine.h"
#include "platform/kernel/module.h"

namespace {

tickwork::Engine* gEngine = nullptr;
std::once_flag gSettled;

const void* ModuleHandleOfThisLibrary() {
    return reinterpret_cast<const void*>(&CalculateEvents);
}

void StopEngine() {
    if (gEngine == nullptr) return;
    gEngine->Detach();  // waits for queued requests and the worker
    delete gEngine;
    gEngine = nullptr;
}

void SettleAfterLoad() {
    gEngine->TraceAttach();
    std::atexit(StopEngine);
}

__attribute__((constructor)) void ProcessAttach() {
    std::string libraryPath;
    gEngine = new tickwork::Engine;
    // The load never fails on the engine's account: without a path there is only no worker.
    if (handset::GetModulePathOfAddress(ModuleHandleOfThisLibrary(), &libraryPath)) {
        (void)gEngine->Attach(libraryPath, ModuleHandleOfThisLibrary());
    }
}

// Only when CalculateEvents was never called; otherwise the exit handler stopped it already.
__attribute__((destructor)) void ProcessDetach() {
    StopEngine();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t CalculateEvents() {
    if (gEngine == nullptr) return 0;
    std::call_once(gSettled, SettleAfterLoad);
    return gEngine->CalculateEvents();
}

extern "C" __attribute__((visibility("default"))) int32_t ArmingOutcome(uint32_t waitMs) {
    if (gEngine == nullptr) return -1;
    return gEngine->ArmingOutcome(waitMs);
}
