// The phone's profile utility, \Windows\autoprof.exe: "-s NAME" makes NAME the active sound
// profile. The switcher hands the name on unquoted, so everything after "-s " is the name,
// spaces, quotes and all.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "handset/autoprof/profile_state.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/module.h"
#include "platform/kernel/startup.h"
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

// The history line of a switch applied before; written unless it is there already.
int FinishHistory(handset::ProfileSwitchKey applied, const std::string& name) {
    std::vector<handset::ProfileSwitch> history;
    size_t skipped = 0;
    const std::string at = handset::FormatMoment(handset::FILETIME{applied.historyAt});
    bool written = false;
    if (handset::ReadProfileHistory(&history, &skipped)) {
        for (const handset::ProfileSwitch& line : history) {
            written = written || (line.at == at && line.profile == name);
        }
    }
    if (!written && !handset::AppendProfileSwitch(handset::FILETIME{applied.historyAt}, name)) {
        std::fprintf(stderr,
                     "autoprof: profile set, but the history cannot be written (error %u: %s)\n",
                     handset::GetLastError(), handset::ErrorText(handset::GetLastError()));
        return 1;
    }
    applied.historyAt = 0;
    handset::RecordAppliedSwitch(applied);
    return 0;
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
    // A named switch applied already (its caller was started again) is not applied twice; one
    // whose history line may be missing (the utility was ended right after the switch) gets
    // its line now.
    handset::ProfileSwitchKey key;
    const bool keyed = NamedSwitch(&key);
    if (keyed) {
        handset::ProfileSwitchKey applied;
        if (handset::ReadAppliedSwitch(key.scope, &applied)) {
            if (applied.historyAt != 0 && applied.moment == key.moment &&
                applied.index == key.index) {
                return FinishHistory(applied, name);
            }
            if (handset::AppliedAlready(key, applied)) return 0;
        }
    }
    // The moment is taken before the switch, so the history shows when it was asked for.
    handset::FILETIME at = handset::GetLocalFileTime();
    key.historyAt = at.ticks;
    if (!handset::WriteActiveProfile(name, keyed ? &key : nullptr)) {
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
    if (keyed) {
        key.historyAt = 0;
        handset::RecordAppliedSwitch(key);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!handset::StartProgram("autoprof")) return 1;
    std::string commandLine = handset::CommandLineFromArgs(argc, argv);
    if (commandLine.compare(0, kSetPrefix.size(), kSetPrefix) == 0) {
        return SetProfile(commandLine.substr(kSetPrefix.size()));
    }
    if (commandLine == "-s") return SetProfile(std::string());
    return Usage(commandLine);
}
