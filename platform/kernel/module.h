// Programs and libraries: their own device paths, loading libraries by device path.
//
// A library's process attach and detach are its load and unload hooks (static constructors
// and destructors run by dlopen/dlclose).
#pragma once

#include <string>
#include <string_view>

namespace handset {

using ModuleHandle = void*;

// Loads a library by device path; nullptr (last error set) when missing or not loadable.
ModuleHandle LoadLibrary(std::string_view devicePath);
// Looks an export up by name; nullptr when absent.
void* GetProcAddress(ModuleHandle module, const char* exportName);
// Unloads; the library's detach hook runs before this returns.
bool FreeLibrary(ModuleHandle module);

// Device path of the running program's own file (from /proc/self/exe).
bool GetProgramPath(std::string* devicePath);
// Device path of the library or program that contains the given address (dladdr).
bool GetModulePathOfAddress(const void* address, std::string* devicePath);

// The program's start argument: the whole command line the starter passed (argv[1]), or
// empty when none. Programs call this from main.
std::string CommandLineFromArgs(int argc, char** argv);

}  // namespace handset
