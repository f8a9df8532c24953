// Programs and libraries: their own device paths, loading libraries by device path.
//
// A library's process attach and detach are its load and unload hooks (static constructors
// and destructors run by dlopen/dlclose).
#pragma once

#include <string>
#include <string_view>

namespace handset {

using ModuleHandle = void*;

// Loads a library by device path; nullptr (last error set) when missing or not loadable. The
// file is opened once beneath the root and loaded from that descriptor, which stays open
// while the library is loaded.
ModuleHandle LoadLibrary(std::string_view devicePath);
// The same for a file already opened (its descriptor is the loader's from then on, closed on
// failure too): for a library opened below a folder held by descriptor.
ModuleHandle LoadLibraryFromDescriptor(int fd);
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
