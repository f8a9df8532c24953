// The phone's profile utility, \Windows\autoprof.exe: "-s NAME" makes NAME the active sound
// profile. The switcher hands the name on unquoted, so everything after "-s " is the name,
// spaces, quotes and all.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "handset/autoprof/profile_state.h"
#include "handset/host_sound.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/state_lock.h"
#include "platform/kernel/types.h"
#include "platform/shell/profile_switch.h"

namespace {

constexpr std::string_view kSetPrefix = "-s ";

int Usage(const std::string& commandLine) {
    std::fprintf(stderr,
                 "autoprof: unknown command line '%s'\n"
                 "usage: autoprof.exe -s NAME   (makes NAME the active profile)\n",
                 commandLine.c_str());
    return 2;
}

// The switch the caller named in the environment; a name that cannot be read names none.
bool NamedSwitch(handset::ProfileSwitchKey* key) {
    const char* text = std::getenv(handset::kProfileSwitchVariable);
    if (text == nullptr) return false;
    if (handset::ParseProfileSwitchKey(text, key)) return true;
    std::fprintf(stderr, "autoprof: %s is no switch name: '%s'\n", handset::kProfileSwitchVariable,
                 text);
    return false;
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
                     handset::DescribeFailure(error).c_str(), error);
        return 1;
    }
    // A switch that something stopped before its line was written is given its line first.
    handset::FinishProfileSwitch();
    // A named switch applied already (its caller was started again) is not applied twice.
    handset::ProfileSwitchKey key;
    const bool keyed = NamedSwitch(&key);
    if (keyed) {
        handset::ProfileSwitchKey applied;
        if (handset::ReadAppliedSwitch(key.scope, &applied) &&
            handset::AppliedAlready(key, applied)) {
            return 0;
        }
        // A switch caught up because its moment had come: a clock set back under the moment
        // since the switcher found it owed makes it a moment still to come; applied now, it
        // would switch early, and again when the clock comes to it. The clock is read under
        // the lock the engine takes to lower the record after such a change, so either the
        // switch came first, at its moment, or this look sees the clock set back.
        const char* caughtUp = std::getenv(handset::kProfileSwitchCaughtUpVariable);
        if (caughtUp != nullptr && std::string_view(caughtUp) == "1" &&
            handset::GetLocalFileTime().ticks < key.moment) {
            std::fprintf(stderr,
                         "autoprof: the switch of %s is not applied: the clock was set back "
                         "before it; it is applied when the clock comes to it\n",
                         handset::FormatMoment(handset::FILETIME{key.moment}).c_str());
            return 0;
        }
    }
    // The moment is taken before the switch, so the history shows when it was asked for.
    const std::string line = handset::HistoryLine(handset::GetLocalFileTime(), name);
    if (!handset::WriteActiveProfile(name, line, keyed ? &key : nullptr)) {
        uint32_t why = handset::GetLastError();
        std::fprintf(stderr, "autoprof: cannot set the active profile (error %u: %s)\n", why,
                     handset::DescribeFailure(why).c_str());
        return 1;
    }
    if (!handset::AppendProfileSwitch(line)) {
        const uint32_t why = handset::GetLastError();
        std::fprintf(stderr,
                     "autoprof: profile set, but the history %s cannot be written (error %u: "
                     "%s)\n",
                     handset::StateFileHostPath("profile-history").c_str(), why,
                     handset::DescribeFailure(why).c_str());
        return 1;
    }
    // Under the lock still, so the computer's sound ends as the last switch asks.
    std::string problem;
    if (!handset::cli::FollowActiveProfile(&problem)) {
        std::fprintf(stderr, "autoprof: profile set; the computer's sound is not: %s\n",
                     problem.c_str());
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
