// handset locale: shows or switches the phone user's language and the date and time pictures.
#include <cstdio>
#include <string>

#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "handset/running.h"
#include "platform/shell/locale.h"

namespace handset::cli {

namespace {

// Shows the user's language and its date and time pictures, or stores new ones. RunLocale sorts
// out the words and options and calls ShowLocale or SetLocale. SetLocale checks everything it was
// given before it prepares the handset and writes, then ends in ShowLocale, so both actions print
// the settings in the same form.
constexpr const char* kName = "locale";

void PrintHelp() {
    std::printf(
        "usage: handset locale [show] [--json]\n"
        "       handset locale set LANGUAGE [--date-format PICTURE] [--time-format PICTURE] "
        "[--json]\n\n"
        "The phone user's language and the pictures dates and times are written with, as the\n"
        "phone's regional settings hold them. 'set' makes LANGUAGE (%s) the user's\n"
        "language with its usual pictures, or the pictures given: d dd M MM MMM yyyy for the\n"
        "date, h hh H HH m mm s ss tt for the time, text in single quotes as it stands.\n"
        "Programs read the language when they start: Belltide picks its texts by it, and\n"
        "message boxes answer in it, so a running Belltide shows a new language once it is\n"
        "started again. --json prints the settings as one object (the fields are listed in\n"
        "docs/cli.md).\n",
        KnownLanguageNames().c_str());
}

// Reads the three settings through the platform's locale functions, so the handset must be
// prepared before this is called. Both callers do that.
int ShowLocale(bool json) {
    const std::string language = UserLanguageName(), date = ShortDatePicture(),
                      time = TimePicture();
    if (json) {
        JsonWriter out;
        out.BeginObject().Key("language").String(language);
        out.Key("date_format").String(date).Key("time_format").String(time).End().Print();
    } else {
        std::printf("language     %s\ndate format  %s\ntime format  %s\n", language.c_str(),
                    date.c_str(), time.c_str());
    }
    return 0;
}

// Finds the language, settles both pictures, checks them, and only then writes. A refused argument
// therefore leaves the settings as they were.
int SetLocale(const std::string& name, const ParsedArgs& parsed) {
    LanguageSettings language;
    if (!FindLanguage(name, &language)) {
        return Misuse(kName, "the handset knows no language '" + name + "' (it knows " +
                                 KnownLanguageNames() + ")");
    }
    // The language's usual pictures are the starting point and each option replaces its own one.
    // With only --time-format given, the date picture is still the language's, not the one stored
    // before.
    std::string date = language.shortDate, time = language.timePicture;
    if (parsed.values.count("--date-format")) date = parsed.values.at("--date-format");
    if (parsed.values.count("--time-format")) time = parsed.values.at("--time-format");
    // Both pictures are checked, the language's own included, and the first refusal ends the
    // command. An empty refusal means the picture is accepted.
    for (const std::string* picture : {&date, &time}) {
        const std::string refusal = PictureRefusal(*picture);
        if (!refusal.empty()) return Misuse(kName, refusal);
    }
    if (!PrepareHandset(kName)) return kFailure;
    // Stores language.name, the name from the language table, and not the text the user typed.
    if (!StoreLocaleSettings(language.name, date, time)) {
        return Fail(kName, "the regional settings could not be written; nothing changed");
    }
    // A running program keeps the texts it started with.
    const RunningProgram shown = FindRunning().application;
    // A pid of 0 means no application is running. The notice goes to stderr so that --json leaves
    // a single object on stdout, and it does not change the exit status.
    if (shown.pid != 0) {
        std::fprintf(stderr,
                     "handset locale: %s (pid %d) keeps the language it started with; start it "
                     "again to see the new one\n",
                     PrintableText(shown.program).c_str(), shown.pid);
    }
    // Prints what the locale functions now return instead of the values just passed in.
    return ShowLocale(parsed.Has("--json"));
}

int RunLocale(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args,
                      {{"--json", false}, {"--date-format", true}, {"--time-format", true}},
                      PrintHelp, &parsed, &status)) {
        return status;
    }
    const Args& words = parsed.positionals;
    // No words at all means show.
    const std::string action = words.empty() ? "show" : words[0];
    if (action != "show" && action != "set")
        return Misuse(kName, "unknown action '" + action + "'");
    // The number of words the action may have, itself included. For "set English extra" it is 2,
    // so words[2], "extra", is named as unexpected.
    const size_t wanted = action == "set" ? 2 : 1;
    if (words.size() > wanted) return Misuse(kName, "unexpected argument '" + words[wanted] + "'");
    // Must come before words[1] is read in the call to SetLocale below.
    if (action == "set" && words.size() < 2) return Misuse(kName, "set needs a language");
    // Refused so that a forgotten "set" is noticed, rather than the format being dropped in
    // silence.
    if (action == "show" &&
        (parsed.values.count("--date-format") || parsed.values.count("--time-format"))) {
        return Misuse(kName, "the formats go with 'set'");
    }
    if (action == "set") return SetLocale(words[1], parsed);
    // Only show is left here; SetLocale prepares the handset itself, after its own checks.
    if (!PrepareHandset(kName)) return kFailure;
    return ShowLocale(parsed.Has("--json"));
}

}  // namespace

HANDSET_SUBCOMMAND(locale, "locale", "show or switch the user's language and date and time formats",
                   RunLocale);

}  // namespace handset::cli
