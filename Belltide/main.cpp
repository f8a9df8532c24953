// Belltide.exe: the schedule on the handset's screen.
//
// The application is the library BelltideUI.dll beside this program, with the window system,
// the screen and the libraries they need (some sixty in all, and the font configuration). This
// program settles the single-instance rule before any of that is loaded, with the text table
// and the instance's mutex alone: a second start finds the running instance, leaves it the
// request to come to the front and ends within a few milliseconds, where loading the
// application first took tens of them. Any other start, the first or one that cannot settle
// the rule here (no text table, say), runs the application, whose own start-up goes through
// every step from the beginning, the rule included, and tells of every failure.
#include <cstdio>
#include <string>

#include "Belltide/instance_claim.h"
#include "Belltide/text_table.h"
#include "Belltide/ui_entry.h"
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"
#include "platform/kernel/types.h"

namespace {

// Limits this process cannot run under, or no application to run (the cause is on standard
// error).
constexpr int kCannotRunExitCode = 1;

// True when another instance runs and has been asked to come to the front.
bool AnotherInstanceRuns() {
    belltide::TextTable& texts = belltide::Texts();
    if (!texts.Load()) return false;
    // Held only for the test: the application claims the instance again itself.
    handset::NamedMutex probe;
    return !belltide::ClaimSingleInstance(&probe, texts.AppName(), texts.AppName());
}

}  // namespace

int main(int argc, char** argv) {
    if (!handset::StartProgram("Belltide.exe")) return kCannotRunExitCode;
    if (handset::AnswerVersionRequest("Belltide.exe", handset::CommandLineFromArgs(argc, argv)))
        return 0;
    if (AnotherInstanceRuns()) return 0;
    const std::string path = belltide::ApplicationFolder() + belltide::kApplicationLibraryFileName;
    handset::ModuleHandle application = handset::LoadLibrary(path);
    auto run = application ? reinterpret_cast<belltide::ApplicationMainFn>(handset::GetProcAddress(
                                 application, belltide::kApplicationMainExport))
                           : nullptr;
    if (!run) {
        const uint32_t why = handset::GetLastError();
        std::fprintf(stderr, "Belltide.exe: cannot run %s (error %u: %s)\n", path.c_str(), why,
                     handset::ErrorText(why));
        return kCannotRunExitCode;
    }
    // The library stays loaded to the end: the process ends with it.
    return run(argc, argv);
}
