// The single-instance rule's claim: one running instance per window class and title on the
// whole handset. The running instance holds a named mutex that every process of the handset
// sees; a second start finds it held and leaves a request file in the application folder,
// which the running instance answers by coming to the front (frame_instance.cpp).
#pragma once

#include <string>

#include "platform/kernel/mutex.h"

namespace belltide {

inline constexpr const char* kFrontRequestFile = "Belltide.front";

// The request file's device path, in the application folder.
std::string FrontRequestPath();

// True when this process may run as the instance of the class and title: it then holds
// *mutex (a mutex that cannot be made says nothing about other instances, so it runs too).
// False when another instance holds it: the request for it is left, and *mutex is closed.
bool ClaimSingleInstance(handset::NamedMutex* mutex, const std::string& className,
                         const std::string& title);

}  // namespace belltide
