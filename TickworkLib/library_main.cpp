// The engine library: its load starts this process's engine, its unload stops it.
#include <string>

#include "TickworkLib/calculate_events.h"
#include "TickworkLib/engine.h"
#include "platform/kernel/module.h"

namespace {

// Built in the load hook rather than as a global object, so nothing of it exists before the
// handset libraries linked into this one are ready.
tickwork::Engine* gEngine = nullptr;

const void* ModuleHandleOfThisLibrary() {
    return reinterpret_cast<const void*>(&CalculateEvents);
}

__attribute__((constructor)) void ProcessAttach() {
    std::string libraryPath;
    gEngine = new tickwork::Engine;
    // The load never fails on the engine's account: without a path there is only no worker.
    if (handset::GetModulePathOfAddress(ModuleHandleOfThisLibrary(), &libraryPath)) {
        gEngine->Attach(libraryPath, ModuleHandleOfThisLibrary());
    }
}

__attribute__((destructor)) void ProcessDetach() {
    delete gEngine;  // detaches: waits for queued requests and the worker
    gEngine = nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t CalculateEvents() {
    return gEngine ? gEngine->CalculateEvents() : 0;
}
