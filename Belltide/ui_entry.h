// How Belltide.exe runs the application library beside it: the library's file and its one
// export, which takes the program's arguments and answers its exit code.
#pragma once

namespace belltide {

inline constexpr const char* kApplicationLibraryFileName = "BelltideUI.dll";
inline constexpr const char* kApplicationMainExport = "BelltideApplicationMain";
using ApplicationMainFn = int (*)(int argc, char** argv);

}  // namespace belltide

extern "C" int BelltideApplicationMain(int argc, char** argv);
