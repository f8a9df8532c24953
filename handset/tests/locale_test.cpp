// handset locale: the user's language and pictures, as the programs read them back.
#include "platform/shell/locale.h"

#include <gtest/gtest.h>

#include "handset/tests/cli_harness.h"

namespace handset::testing {
namespace {

// What a handset answers for the locale, held as three plain strings. The service's own answers
// and the command's printed JSON both end up in this type, so one expected value serves for both.
// The defaulted comparison is equal only when all three fields match.
struct Seen {
    std::string language, date, time;
    bool operator==(const Seen&) const = default;
};

// What the platform's locale service answers on that handset.
Seen ReadBack(const InstalledHandset& phone) {
    // The locale functions run inside the test process, so the handset has to be named in this
    // process's own environment. All three reads must come before the variable is removed again,
    // or they would no longer be pointed at this phone.
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    Seen seen{UserLanguageName(), ShortDatePicture(), TimePicture()};
    unsetenv("HANDSET_ROOT");
    return seen;
}

// What "locale --json" printed.
Seen Shown(const std::string& json) {
    const Json shown = ParseJson(json);
    // The fields are filled by position, so the order here must stay that of the struct: language,
    // date, time.
    return {shown["language"].text(), shown["date_format"].text(), shown["time_format"].text()};
}

// The cases share one phone and run in order, each starting from what the one before left. That
// matters for the last: the date picture is then yyyy-MM-dd, and setting English with only a time
// format must bring back M/d/yyyy rather than keep it.
TEST(HandsetLocale, SetSwitchesTheLanguageWithItsPicturesOrTheOnesGiven) {
    struct Case {
        std::vector<std::string> args;
        Seen expected;
    } cases[] = {
        {{"set", "German"}, {"German", "dd.MM.yyyy", "HH:mm:ss"}},
        {{"set", "english"}, {"English", "M/d/yyyy", "h:mm:ss tt"}},
        {{"set", "German", "--date-format", "yyyy-MM-dd", "--time-format", "H:mm 'Uhr'"},
         {"German", "yyyy-MM-dd", "H:mm 'Uhr'"}},
        {{"set", "English", "--time-format=HH:mm"}, {"English", "M/d/yyyy", "HH:mm"}},
    };
    InstalledHandset phone;
    // A handset nobody has set yet answers in English, which is the state the first case switches
    // away from.
    EXPECT_EQ(Shown(phone.Run({"locale", "--json"}).out),
              (Seen{"English", "M/d/yyyy", "h:mm:ss tt"}));
    for (const Case& c : cases) {
        std::vector<std::string> args{"locale"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--json");
        RunResult r = phone.Run(args);
        EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
        EXPECT_EQ(r.err, "") << "no program runs that would need a restart";
        EXPECT_EQ(Shown(r.out), c.expected) << c.args[1];
        const Seen seen = ReadBack(phone);
        // Compared field by field, so a failure names the part that differs and prints its text.
        EXPECT_EQ(seen.language, c.expected.language);
        EXPECT_EQ(seen.date, c.expected.date);
        EXPECT_EQ(seen.time, c.expected.time);
        EXPECT_EQ(phone.Run({"locale", "show"}).out,
                  "language     " + c.expected.language + "\ndate format  " + c.expected.date +
                      "\ntime format  " + c.expected.time + "\n");
    }
}

TEST(HandsetLocale, BadInputIsRefusedAndChangesNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"set", "Klingon"}, "knows no language 'Klingon' (it knows English, German)"},
        {{"set"}, "set needs a language"},
        {{"set", "German", "extra"}, "unexpected argument 'extra'"},
        {{"set", "German", "--date-format", ""}, "a picture cannot be empty"},
        {{"set", "German", "--time-format", "HH\nmm"}, "control characters"},
        {{"set", "German", "--time-format", std::string(81, 'H')}, "at most 80 characters"},
        {{"show", "--date-format", "d"}, "the formats go with 'set'"},
        {{"switch", "German"}, "unknown action 'switch'"},
    };
    InstalledHandset phone;
    // The starting state differs from a new handset's English and also from German's own HH:mm:ss.
    // A refused "set German" that still wrote its defaults would therefore show up as a changed
    // time picture.
    ASSERT_EQ(phone.Run({"locale", "set", "German", "--time-format", "H:mm"}).status, 0);
    for (const Case& c : cases) {
        std::vector<std::string> args{"locale"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = phone.Run(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        const Seen seen = ReadBack(phone);
        // Checked after every refusal, not just at the end, so the message points at the case that
        // changed something. The 81-character picture is one past the limit of 80.
        EXPECT_EQ(seen.language + "|" + seen.date + "|" + seen.time, "German|dd.MM.yyyy|H:mm")
            << c.says;
    }
}

}  // namespace
}  // namespace handset::testing
