// What every handset program does before anything else.
//
// A file-size limit makes the kernel end a process with SIGXFSZ in the middle of a write,
// without a word and with half a file on disk; ignored, the same write fails with EFBIG and
// the program's own error handling reports it like any other failed write. Too few file
// descriptors make the services fail one by one in ways that look like other faults (a lock
// that cannot be made, a database that will not open), so a program that cannot have the
// descriptors the handset needs says so at once, before it changes anything.
#pragma once

#include <cstdint>
#include <string_view>

namespace handset {

// Open files the handset's services may need at once in one program (databases with their
// journals, locks, the screen socket, fonts, a library being loaded), with room to spare.
inline constexpr uint64_t kDescriptorsNeeded = 64;

// Process-wide set-up; call first in main. False, after a line on standard error naming
// the program and the cause, when the program cannot run under this process's limits.
bool StartProgram(std::string_view programName);

// The version of this build, "major.minor.build.revision", the same that every program and
// library of it carries as its file version.
std::string_view BuildVersion();
// A program asked for nothing but its version: the command line (a device program's one start
// argument, or a host program's words joined) is exactly "--version". The line
// "NAME (Belltide) VERSION" is then on standard output and the program ends with 0; any other
// command line means what it always meant.
bool AnswerVersionRequest(std::string_view programName, std::string_view commandLine);

}  // namespace handset
