// A stand-in for the switcher that does none of its work: it starts the stand-in utility
// (\Windows\stamp.exe, which notes its own first moment) with the command line it was given.
// Service -> this -> stamp is the bare cost of the two program starts of a switch.
#include <string>

#include "platform/kernel/module.h"
#include "platform/kernel/process.h"

int main(int argc, char** argv) {
    return handset::CreateProcess("\\Windows\\stamp.exe", handset::CommandLineFromArgs(argc, argv))
               ? 0
               : 1;
}
