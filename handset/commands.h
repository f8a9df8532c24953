// The handset command's subcommands register themselves here, one file each (cmd_*.cpp).
#pragma once

#include <string>
#include <vector>

namespace handset::cli {

using Args = std::vector<std::string>;

struct Subcommand {
    const char* name;
    const char* summary;           // one line for "handset --help"
    int (*run)(const Args& args);  // args after the subcommand name; --root already applied
};

// Exit status for misuse (unknown option, missing argument).
inline constexpr int kMisuse = 2;

struct Registrar {
    explicit Registrar(const Subcommand& command);
};

const std::vector<Subcommand>& Subcommands();

}  // namespace handset::cli

#define HANDSET_SUBCOMMAND(id, name, summary, fn) \
    static const ::handset::cli::Registrar handsetSubcommand_##id({name, summary, fn})
