// The phone's profile utility, \Windows\autoprof.exe: "-s NAME" makes NAME the active sound
// profile. The switcher hands the name on unquoted, so everything after "-s " is the name,
// spaces, quotes and all.
#include <cstdio>
#include <string>
#include <string_view>

#include "handset/autoprof/profile_state.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"
#include "platform/kernel/state_lock.h"
#include "platform/kernel/types.h"

namespace {

constexpr std::string_view kSetPrefix = "-s ";

int Usage(const std::string& commandLine) {
    std::fprintf(stderr,
                 "autoprof: unknown command line '%s'\n"
                 "usage: autoprof.exe -s NAME   (makes NAME the active profile)\n",
                 commandLine.c_str());
    return 2;
}

int SetProfile(const std::string& name) {
    if (name.empty()) {
        std::fprintf(stderr, "autoprof: -s needs a profile name\n");
        return 2;
    }
    // The switch and its history line are one step for utilities started at once: the last
    // line of the history is always the profile that stays active.
    handset::StateLock lock("profile");
    if (!lock.Held()) {
        const uint32_t error = handset::GetLastError();
        std::fprintf(stderr, "autoprof: cannot lock the profile state: %s (error %u)\n",
                     handset::ErrorText(error), error);
        return 1;
    }
    // The moment is taken before the switch, so the history shows when it was asked for.
    handset::FILETIME at = handset::GetLocalFileTime();
    if (!handset::WriteActiveProfile(name)) {
        uint32_t why = handset::GetLastError();
        std::fprintf(stderr, "autoprof: cannot set the active profile (error %u: %s)\n", why,
                     handset::ErrorText(why));
        return 1;
    }
    if (!handset::AppendProfileSwitch(at, name)) {
        std::fprintf(stderr,
                     "autoprof: profile set, but the history cannot be written (error %u: %s)\n",
                     handset::GetLastError(), handset::ErrorText(handset::GetLastError()));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!handset::StartProgram("autoprof")) return 1;
    std::string commandLine = handset::CommandLineFromArgs(argc, argv);
    if (handset::AnswerVersionRequest("autoprof.exe", commandLine)) return 0;
    if (commandLine.compare(0, kSetPrefix.size(), kSetPrefix) == 0) {
        return SetProfile(commandLine.substr(kSetPrefix.size()));
    }
    if (commandLine == "-s") return SetProfile(std::string());
    return Usage(commandLine);
}
