// Every command's JSON against docs/cli.md: each field it prints is documented with the type it
// has, each documented field is printed by some run, and every command that takes --json has
// its fields documented. A new command documents its fields and adds its runs to kRuns.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "handset/tests/cli_harness.h"
#include "testing/engine_files.h"
#include "testing/json.h"

namespace handset::testing {
namespace {

using tickwork::testing::kClientFolder;

// A text that does not parse records a failure but does not stop the caller, because a function
// that returns a value cannot use ASSERT.
FILETIME At(const char* text) {
    FILETIME moment{};
    EXPECT_TRUE(ParseMoment(text, &moment)) << text;
    return moment;
}

// One documented object: its fields by path ("a", "a.b", "a[].b") and their types.
struct FieldTable {
    std::string name;  // "notification", or the command text for a command's own table
    std::map<std::string, std::string> types;
};

struct Section {
    std::string command;  // "clock --json", as docs/cli.md names it after "handset "
    std::string rootType;
    FieldTable fields;
};

// The documentation as parsed: one section for each documented command, and the tables for kinds
// of object that several commands may share. A section's type can name a kind, which Checker then
// looks up in kinds.
struct CliDoc {
    std::vector<Section> sections;
    std::map<std::string, FieldTable> kinds;  // by singular name
};

// Strips spaces only. A text of nothing but spaces has no first character to keep and gives an
// empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// "Fields of `handset X` (TYPE)…" opens a command's section, "Fields of a KIND:" a kind's
// table; the table rows that follow (| `path` | type | what |) belong to it.
CliDoc ReadCliDoc() {
    // A file that cannot be opened yields an empty document here; the field test then stops at its
    // check for sections.
    std::ifstream in(BELLTIDE_CLI_DOC);
    EXPECT_TRUE(in) << BELLTIDE_CLI_DOC;
    // Group 1 is the command, group 2 swallows an article and group 3 is the type: "(a list of
    // notifications)" gives "list of notifications". More text may follow the bracket, so this is
    // searched for, while a kind's line has to match as a whole.
    const std::regex command(R"(^Fields of `handset ([^`]+)` \((an? )?([^)]+)\))");
    const std::regex kind(R"(^Fields of an? ([a-z_]+):$)");
    const std::regex row(R"(^\| `([^`]+)` \| ([^|]+) \|)");
    CliDoc doc;
    // The table that rows now belong to, null outside of one. It may point into the sections
    // vector, where push_back can move the elements, so it is set anew right after each push_back.
    // Entries of the kinds map do not move.
    FieldTable* table = nullptr;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_search(line, match, command)) {
            doc.sections.push_back({match[1], Trim(match[3]), {match[1], {}}});
            table = &doc.sections.back().fields;
        } else if (std::regex_match(line, match, kind)) {
            table = &doc.kinds[match[1]];
            table->name = match[1];
        } else if (table != nullptr && std::regex_search(line, match, row)) {
            // emplace keeps the first type when a path is listed twice, and its false result
            // reports the second row.
            EXPECT_TRUE(table->types.emplace(match[1], Trim(match[2])).second)
                << table->name << ": " << match[1] << " twice";
        } else if (line.rfind("#", 0) == 0) {
            // A heading ends the table, so rows of an unrelated table further down are not taken
            // for fields. Other lines, such as blank ones or the table's own header, leave it
            // open.
            table = nullptr;
        }
    }
    return doc;
}

// What every run has printed, by table and path: the test of the documentation's side.
using Seen = std::set<std::pair<std::string, std::string>>;

// Walks a command's output and its documented type together. Check decides by the type's words and
// CheckObject looks up each member's type, and the two call each other down to the scalars. Fields
// are found by path within one table; a named kind starts over with its own table and an empty
// path. The walk proves that what is printed is documented, and what it collects in seen serves
// the opposite question.
class Checker {
  public:
    // Keeps a reference and a pointer, so both the document and the set have to outlive the
    // checker.
    Checker(const CliDoc& doc, Seen* seen) : doc_(doc), seen_(seen) {}

    void Check(const Json& value, const std::string& type, const FieldTable& table,
               const std::string& path, const std::string& where) {
        std::string base = type;
        const bool nullable = EndsWith(base, " or null");
        // The suffix " or null" has 8 characters: "integer or null" has 15 and is cut to
        // "integer".
        if (nullable) base.resize(base.size() - 8);
        // Null is settled first, so the branches below see only real values. The fields below a
        // null object are not marked as seen; another run has to print them.
        if (value.IsNull()) {
            EXPECT_TRUE(nullable) << where << ": " << Name(path) << " is null, documented as "
                                  << type;
            return;
        }
        // "list of switches" leaves "switches" after 8 characters, and Singular makes it "switch",
        // which is then checked as the type of each element.
        if (base.rfind("list of ", 0) == 0) {
            ASSERT_TRUE(value.IsArray()) << where << ": " << Name(path) << " is no list";
            const std::string item = Singular(base.substr(8));
            for (const Json& element : value.items())
                Check(element, item, table, path + "[]", where);
        } else if (base == "list") {
            ASSERT_TRUE(value.IsArray()) << where << ": " << Name(path) << " is no list";
            for (const Json& element : value.items()) {
                ASSERT_TRUE(element.IsObject())
                    << where << ": " << Name(path) << " holds no objects";
                CheckObject(element, table, path + "[]", where);
            }
        } else if (base == "object") {
            ASSERT_TRUE(value.IsObject()) << where << ": " << Name(path) << " is no object";
            CheckObject(value, table, path, where);
        } else if (doc_.kinds.count(base)) {
            ASSERT_TRUE(value.IsObject()) << where << ": " << Name(path) << " is no " << base;
            // The path starts over because a kind's fields are documented without their
            // surroundings; the place is moved into where so that messages still tell it.
            CheckObject(value, doc_.kinds.at(base), "", where + " (" + Name(path) + ")");
        } else {
            EXPECT_TRUE(IsScalar(value, base))
                << where << ": " << Name(path) << " is no " << base << ": " << value.text();
        }
    }

  private:
    void CheckObject(const Json& object, const FieldTable& table, const std::string& prefix,
                     const std::string& where) {
        // A documented member that is absent is no failure here, as one run need not print every
        // field; the test asks for it after all runs.
        for (const auto& [key, member] : object.members()) {
            const std::string path = prefix.empty() ? key : prefix + "." + key;
            EXPECT_TRUE(std::regex_match(key, std::regex("[a-z][a-z0-9_]*")))
                << where << ": key '" << key << "' is not snake_case";
            auto documented = table.types.find(path);
            if (documented == table.types.end()) {
                ADD_FAILURE() << where << ": " << path << " is not documented in " << table.name;
                // Without a documented type there is nothing to check the member against, so
                // whatever it holds is passed over too.
                continue;
            }
            // Noted before the type is checked, so a field of the wrong type is not reported a
            // second time as never printed. A null counts as printed too.
            seen_->insert({table.name, path});
            Check(member, documented->second, table, path, where);
        }
    }

    // A moment looks like 2026-12-18T08:00:00.000+01:00, with exactly three decimals and an
    // offset; an offset alone looks like -05:30. A type word not listed here fails the test, so a
    // misspelt type in the documentation cannot pass as correct.
    static bool IsScalar(const Json& value, const std::string& type) {
        static const std::regex moment(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
        static const std::regex offset(R"([+-]\d\d:\d\d)");
        if (type == "string") return value.IsString();
        if (type == "integer") return value.IsInteger();
        if (type == "number") return value.IsNumber();
        if (type == "boolean") return value.IsBool();
        if (type == "moment") return value.IsString() && std::regex_match(value.text(), moment);
        if (type == "offset") return value.IsString() && std::regex_match(value.text(), offset);
        if (type == "integer or string") return value.IsInteger() || value.IsString();
        ADD_FAILURE() << "docs/cli.md names an unknown type '" << type << "'";
        return false;
    }
    // The length is compared first, because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    // The special endings come before the plain s, which would turn "switches" into "switche". A
    // kind whose plural follows none of these rules is not found in kinds and ends as an unknown
    // type.
    static std::string Singular(const std::string& plural) {
        if (EndsWith(plural, "ches")) return plural.substr(0, plural.size() - 2);       // switches
        if (EndsWith(plural, "ies")) return plural.substr(0, plural.size() - 3) + "y";  // entries
        return EndsWith(plural, "s") ? plural.substr(0, plural.size() - 1) : plural;
    }
    static std::string Name(const std::string& path) { return path.empty() ? "the output" : path; }

    const CliDoc& doc_;
    Seen* seen_;
};

// Schedules the changing commands write, beside the one the views read.
const std::string kChanged = std::string(kClientFolder) + "changed.dat";
const std::string kImported = std::string(kClientFolder) + "imported.dat";
// A path on the computer, not on the phone as the two schedules are; the test writes it directly.
const std::string kCalendar = std::string(BELLTIDE_BUILD_DIR) + "/json_fields_calendar.ics";

// A handset in every state a field needs: a schedule with weekly, monthly, outdated and
// unnamed entries armed by the engine, a switch in the history, lines in the log.
class JsonFields : public ::testing::Test {
  protected:
    // Runs once for the whole suite, so both tests share this phone and whatever their commands
    // change on it. The steps build on each other: the clock gives the entries' dates their
    // meaning, and the schedule has to be written before the engine is started to arm it.
    static void SetUpTestSuite() {
        phone_ = new InstalledHandset({"Europe/Berlin", {"Belltide"}, {}, true});
        ASSERT_EQ(Run({"clock", "set", "2026-12-18 08:00"}).status, 0);
        using namespace tickwork::testing;
        std::vector<EngineItem> entries = {
            Entry(1, belltide::OCCURS_WEEKLY, At("2026-12-14 09:00:00"), "Meeting", 0x1F),
            Entry(2, belltide::OCCURS_MONTHLY, At("2026-01-01 07:30:00"), "Loud"),
            Entry(3, belltide::OCCURS_ONCE, At("2020-05-01 12:00:00"), "Silent"),
            Entry(4, belltide::OCCURS_WEEKLY, At("2026-12-14 09:00:00"), ""),
        };
        entries[1].months = 0xFFF;
        entries[1].monthlyType = belltide::MONTHLY_BYDAY;
        entries[1].monthDay = 20;
        // Entry 2 is snoozed until five minutes after the 08:00 set above, so the snooze is still
        // ahead while the commands run.
        entries[1].snoozeTime = At("2026-12-18 08:05:00");
        entries[1].snoozeCounter = 1;
        entries[3].payload = {0x01, 0x02, 0x03};  // no text
        ASSERT_TRUE(WriteSchedule(kClientFolder, entries));
        ASSERT_EQ(Run({"start", "--wait", "\\Program Files\\Belltide\\BelltideUtil.exe"}).status,
                  0);
        ASSERT_EQ(Run({"start", "--wait", "\\Windows\\autoprof.exe", "-s", "Meeting"}).status, 0);
        // Written in binary mode because iCalendar lines end in CR LF. The event starts on 21
        // December 2026, a Monday, in keeping with BYDAY=MO.
        std::ofstream(kCalendar, std::ios::binary)
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//fields//EN\r\nBEGIN:VEVENT\r\n"
               "UID:1\r\nDTSTAMP:20261201T000000Z\r\nDTSTART:20261221T090000\r\n"
               "RRULE:FREQ=WEEKLY;BYDAY=MO\r\nSUMMARY:Meeting\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        // Appended, so lines already in the log stay. The first has the form of a start with its
        // notification and due moment, local time one hour ahead of UTC as in Berlin in December;
        // the second covers a line that does not have that form.
        std::ofstream(phone_->Host(".handset/log"), std::ios::app)
            << "2026-12-18 09:00:00.012 started \"\\Program Files\\Belltide\\BelltideUtil.exe\" "
               "with \"\" (notification 2, due 2026-12-18 09:00:00.000, UTC 2026-12-18 "
               "08:00:00.015)\n"
            << "a line the service did not write\n";
    }
    static void TearDownTestSuite() {
        delete phone_;
        phone_ = nullptr;
    }
    static RunResult Run(const std::vector<std::string>& args) { return phone_->Run(args); }

    // Static because the suite's set-up is static, and a pointer so that the phone is created when
    // the suite starts rather than before main.
    static InstalledHandset* phone_;
};

InstalledHandset* JsonFields::phone_ = nullptr;

const std::string kSchedule = std::string(kClientFolder) + "storage.dat";
const std::string kNothing = "\\Windows\\autoprof.exe";  // a folder where nothing is armed

// For each documented command, the runs that show its fields.
const std::map<std::string, std::vector<std::vector<std::string>>> kRuns = {
    {"clock --json",
     {{"clock", "--json"},
      {"clock", "zone", "Europe/Berlin", "--json"},
      {"clock", "run", "--rate", "1", "--json"}}},
    {"locale --json", {{"locale", "--json"}}},
    {"log --json", {{"log", "--json"}}},
    {"notifications --json", {{"notifications", "--json"}}},
    {"packages --json", {{"packages", "--json"}}},
    {"profile --json", {{"profile", "--json"}, {"profile", "--history", "--json"}}},
    {"profile NAME --json", {{"profile", "Loud", "--json"}}},
    {"profile set NAME KEY VALUE --json", {{"profile", "set", "Normal", "alerts", "on", "--json"}}},
    {"profile --all --json", {{"profile", "--all", "--json"}}},
    {"call --json", {{"call", "--seconds", "1", "--from", "555 0100", "--json"}}},
    {"host-sound show --json", {{"host-sound", "show", "--json"}}},
    {"registry KEY --json", {{"registry", "HKCU\\ControlPanel", "--json"}}},
    {"registry --json", {{"registry", "--json"}}},
    {"schedule FILE --json",
     {{"schedule", kSchedule, "--json"},
      {"schedule", kSchedule, "--at", "2040-01-01 00:00", "--json"}}},
    {"schedule FILE --upcoming N --json", {{"schedule", kSchedule, "--upcoming", "5", "--json"}}},
    {"schedule --upcoming N --json", {{"schedule", "--upcoming", "5", "--json"}}},
    {"schedule FILE add ENTRY --json",
     {{"schedule", kChanged, "add", "weekly", "mon-fri", "09:00", "Meeting", "--json"},
      {"schedule", kChanged, "off", "1", "--json"}}},
    {"schedule FILE import CALENDAR.ics --json",
     {{"schedule", kImported, "import", kCalendar, "--json"}}},
    {"status --json", {{"status", "--json"}}},
    {"schedule FILE --armed --json",
     {{"schedule", kSchedule, "--armed", "--json"}, {"schedule", kNothing, "--armed", "--json"}}},
};

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

TEST_F(JsonFields, EveryFieldIsDocumentedAndEveryDocumentedFieldIsPrinted) {
    const CliDoc doc = ReadCliDoc();
    ASSERT_FALSE(doc.sections.empty());
    Seen seen;
    Checker checker(doc, &seen);
    for (const Section& section : doc.sections) {
        auto runs = kRuns.find(section.command);
        // The loop follows the documentation, so a section without runs is reported here and the
        // others are still checked.
        if (runs == kRuns.end()) {
            ADD_FAILURE() << "docs/cli.md documents `handset " << section.command
                          << "`, which this test never runs";
            continue;
        }
        // Runs go in the order listed, and some need the one before: "off 1" switches off the
        // entry that the "add" ahead of it has made.
        for (const std::vector<std::string>& args : runs->second) {
            const RunResult shown = Run(args);
            const std::string where = "handset " + Joined(args);
            // A failed command may have printed no JSON, so going on would only add misleading
            // failures.
            ASSERT_EQ(shown.status, 0) << where << ": " << shown.err;
            const Json value = ParseJson(shown.out);
            checker.Check(value, section.rootType, section.fields, "", where);
        }
    }
    // The opposite direction: a command in kRuns without a section would never have been run
    // above, and nothing else would tell.
    for (const auto& [command, runs] : kRuns) {
        bool documented = false;
        for (const Section& section : doc.sections) documented |= section.command == command;
        EXPECT_TRUE(documented) << "`handset " << command << "` has no fields in docs/cli.md";
    }
    // Has to wait until all commands have run, since a field may appear in just one run, and a
    // kind's fields may be spread over several commands.
    auto expectSeen = [&](const FieldTable& table) {
        for (const auto& [path, type] : table.types) {
            EXPECT_TRUE(seen.count({table.name, path}))
                << "docs/cli.md: " << table.name << " documents " << path
                << ", which no run printed";
        }
    };
    for (const Section& section : doc.sections) expectSeen(section.fields);
    for (const auto& [name, kind] : doc.kinds) expectSeen(kind);
}

// A command whose help offers --json has its fields in the documentation.
TEST_F(JsonFields, EveryCommandWithJsonIsDocumented) {
    const CliDoc doc = ReadCliDoc();
    const RunResult usage = Run({"--help"});
    ASSERT_EQ(usage.status, 0);
    std::istringstream lines(usage.out.substr(usage.out.find("commands:")));
    std::string line;
    // Drops the rest of the "commands:" line itself. From here on, each line that is not blank
    // must begin with a command's name, because its first word is run with --help.
    std::getline(lines, line);
    size_t commands = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        if (!(words >> name)) continue;
        ++commands;
        const RunResult help = Run({name, "--help"});
        ASSERT_EQ(help.status, 0) << name << ": " << help.err;
        if (help.out.find("--json") == std::string::npos) continue;
        bool documented = false;
        for (const Section& section : doc.sections) {
            // The space after the name keeps a command from being covered by a longer one that
            // starts alike. One section is enough: "profile NAME --json" would do for profile.
            documented |= section.command.rfind(name + " ", 0) == 0;
        }
        EXPECT_TRUE(documented) << "handset " << name
                                << " takes --json; docs/cli.md lists none of its fields";
    }
    // Guards the loop itself: if the help's layout changed and few names were found, the test
    // would otherwise pass with little or nothing checked.
    EXPECT_GT(commands, 10u) << usage.out;
}

}  // namespace
}  // namespace handset::testing
