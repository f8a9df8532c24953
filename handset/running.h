// What runs on the handset: the notification service, the program that shows its screen and
// the ./run that holds it. Each is found from what it holds (the service's lock, the screen's
// socket, the run lock), never from a process list, so a user's shell that names the handset
// is never taken for one of them.
#pragma once

#include <string>

namespace handset::cli {

struct RunningProgram {
    int pid = 0;          // 0: not running
    std::string program;  // the device path of its program (a host path outside the handset)
};

struct RunningOnHandset {
    RunningProgram service;
    RunningProgram application;
    RunningProgram run;  // the ./run script holding the handset
};

// The handset must be prepared (PrepareHandset).
RunningOnHandset FindRunning();

// The programs as found again now, one by one: a process that ended since, or whose number
// now names another process, is not running.
bool IsServiceStill(int pid);
bool IsApplicationStill(int pid);
bool IsRunStill(int pid);

}  // namespace handset::cli
