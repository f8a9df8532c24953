// The handset command: creates, inspects and drives an emulated phone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "handset/cli_util.h"
#include "handset/commands.h"
#include "handset/package_store.h"
#include "platform/kernel/startup.h"

namespace handset::cli {

// The table is a static inside a function so that it exists at first use: a Registrar that is a
// global object runs before main, in no fixed order between source files.
static std::vector<Subcommand>& Table() {
    static std::vector<Subcommand> table;
    return table;
}

Registrar::Registrar(const Subcommand& command) {
    Table().push_back(command);
}

const std::vector<Subcommand>& Subcommands() {
    // Registered in link order; listed by name.
    std::vector<Subcommand>& table = Table();
    std::sort(table.begin(), table.end(), [](const Subcommand& a, const Subcommand& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    return table;
}

static void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: handset [--root DIR] COMMAND [ARGS...]\n"
                 "       handset COMMAND --help\n"
                 "       handset --version\n\n"
                 "The handset is the emulated phone Belltide runs on. Every command but\n"
                 "'create' works on the handset named by --root, else $HANDSET_ROOT, else the\n"
                 "nearest ancestor of the current folder that holds .handset/, else\n"
                 "./handset-device, the handset ./run makes, when the current folder holds it.\n"
                 "For 'start', --root goes before the command name: what follows is the\n"
                 "program's.\n\n"
                 "commands:\n");
    for (const Subcommand& command : Subcommands()) {
        std::fprintf(out, "  %-14s %s\n", command.name, command.summary);
    }
}

}  // namespace handset::cli

int main(int argc, char** argv) {
    using namespace handset::cli;
    if (!handset::StartProgram("handset")) return kFailure;
    // Notes go to standard error, which leaves standard output to the command's own result.
    SetPreparedHook([] {
        for (const std::string& note : FinishInterruptedChanges())
            std::fprintf(stderr, "handset: %s\n", PrintableText(note).c_str());
    });
    Args args(argv + 1, argv + argc);
    // --root DIR may stand before or after the command name, but never inside the command
    // line that "start" hands to a program: there it is the program's text.
    size_t limit = args.size();
    // Looks for the command name only. The value after --root is stepped over, so in "--root start
    // list" the folder "start" is not taken for the command; "--root=DIR" is passed by like any
    // other option.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--root") {
            ++i;
        } else if (args[i].rfind("--", 0) != 0) {
            if (args[i] == "start") limit = i;
            break;
        }
    }
    // Takes the first --root before the limit and stops, so the limit need not be corrected after
    // the erase. With "start app --root x" the limit is 0 and the program keeps its option; with
    // "list --root x" the limit is the full length and the option is found.
    for (size_t i = 0; i < limit; ++i) {
        if (args[i] == "--root" || args[i].rfind("--root=", 0) == 0) {
            std::string dir;
            if (args[i] == "--root") {
                if (i + 1 >= args.size()) {
                    std::fprintf(stderr, "handset: --root needs a folder\n");
                    return kMisuse;
                }
                dir = args[i + 1];
                args.erase(args.begin() + i, args.begin() + i + 2);
            } else {
                dir = args[i].substr(7);
                args.erase(args.begin() + i);
            }
            // An absolute path stays right if the working folder changes later. When realpath
            // fails, as for a folder that does not exist, the text is used as given. setenv copies
            // its value, so the buffer can be freed, and freeing null does nothing.
            char* real = realpath(dir.c_str(), nullptr);
            setenv("HANDSET_ROOT", real ? real : dir.c_str(), 1);
            std::free(real);
            break;
        }
    }
    // Tested after --root is taken out, so "--root DIR --version" still counts as a single
    // argument.
    if (args.size() == 1 && handset::AnswerVersionRequest("handset", args[0])) return 0;
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        // Help that was asked for goes to standard output with status 0; a missing command prints
        // the same text to standard error and counts as misuse.
        PrintUsage(args.empty() ? stderr : stdout);
        return args.empty() ? kMisuse : 0;
    }
    for (const Subcommand& command : Subcommands()) {
        if (args[0] == command.name) {
            // The command gets the arguments without its own name, and its result becomes the exit
            // status.
            return command.run(Args(args.begin() + 1, args.end()));
        }
    }
    std::fprintf(stderr, "handset: unknown command '%s' (see handset --help)\n", args[0].c_str());
    return kMisuse;
}
