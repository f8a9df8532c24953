// Objects made once and never destroyed, for state that exit handlers and a library's unload
// may still use after the static destructors have run.
#pragma once

#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define HANDSET_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HANDSET_LEAK_CHECKED 1
#endif
#endif
#ifdef HANDSET_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace handset {

// A new T kept for the life of the process. The leak checker is told it is kept on purpose:
// once a library that made one is unloaded, nothing it can see points at the object any more.
template <typename T, typename... Args>
T* MakeKeptObject(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
#ifdef HANDSET_LEAK_CHECKED
    __lsan_ignore_object(object);
#endif
    return object;
}

}  // namespace handset
