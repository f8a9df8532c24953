// A schedule as an iCalendar calendar and back: for random schedules, libical's expansion of
// "--ics" gives the moments "--upcoming" gives, and importing the calendar gives the schedule
// back; events an entry cannot hold are named with the reason and the rest is added, and a
// calendar that does not parse adds nothing.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/engine_list.h"
#include "common/occurrence.h"
#include "common/profile_record.h"
#include "common/time_values.h"
#include "handset/tests/cli_harness.h"
#include "handset/tests/entry_draws.h"
#include "platform/kernel/clock.h"
#include "testing/fault_random.h"
#include "testing/json.h"

namespace handset::testing {
namespace {

using belltide::EntryFields;

// Paths as the handset names them. The tests reach the same files on the host through
// phone_.Host("Program Files/Belltide/..."), so a name changed here has to change in those calls
// too.
constexpr const char* kStorage = "\\Program Files\\Belltide\\storage.dat";
constexpr const char* kCopy = "\\Program Files\\Belltide\\copy.dat";
// Both sides of the comparison use this number: "--upcoming" is asked for this many moments and
// Expanded cuts libical's list to the same length.
constexpr size_t kMoments = 8;

// A plain copy of what a record holds, so that entries can be drawn, kept and compared after the
// list they came from is gone.
struct Entry {
    EntryFields fields;
    std::string profile;
};

// The calendar's moments and the ids at each, from the events' UIDs ("<id>.<client>@...").
using Moments = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

// Zero padding with the largest unit first makes text order equal time order, which Expanded
// relies on when it sorts moments by this text.
std::string MomentText(icaltimetype t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// libical's own expansion: every instance after R of every event not cancelled, the first
// kMoments distinct moments, each with its ids in the calendar's (the file's) order.
Moments Expanded(const std::string& calendar, FILETIME r) {
    icalcomponent* root = icalparser_parse_string(calendar.c_str());
    EXPECT_NE(root, nullptr);
    if (root == nullptr) return {};
    // The comparison moment carries no time zone and no milliseconds. Nothing is lost by that
    // here, because Day makes R on a whole minute.
    SYSTEMTIME s{};
    FileTimeToSystemTime(r, &s);
    icaltimetype after = icaltime_null_time();
    after.year = s.year, after.month = s.month, after.day = s.day;
    after.hour = s.hour, after.minute = s.minute, after.second = s.second;
    // The map sorts the moments and merges events that fall on the same one; the ids under a key
    // stay in the order in which the events are read from the calendar.
    std::map<std::string, std::vector<uint32_t>> found;
    for (icalcomponent* event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
         event != nullptr; event = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        // A cancelled event stands for an entry that is off, as the import test below shows with
        // STATUS:CANCELLED, so it adds no moments.
        if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) continue;
        // stoul reads the leading digits and stops at the first other character, so
        // "12.client@..." gives 12. A UID that does not begin with a number would throw.
        const uint32_t id = static_cast<uint32_t>(std::stoul(icalcomponent_get_uid(event)));
        const icaltimetype start = icalcomponent_get_dtstart(event);
        icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
        if (rule == nullptr) {
            // Strictly after R: an event exactly at R is not counted, and the repeating branch
            // below draws the same line.
            if (icaltime_compare(start, after) > 0) found[MomentText(start)].push_back(id);
            continue;
        }
        icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rule), start);
        EXPECT_NE(it, nullptr);
        if (it == nullptr) continue;
        size_t taken = 0;
        // Taking kMoments instances from each event is enough, since the first eight moments of
        // all events together can hold no more than the first eight of any one. The guard also
        // counts instances at or before R, so a rule without an end that starts long ago cannot
        // loop for ever.
        for (int guard = 0; guard < 5000 && taken < kMoments; ++guard) {
            const icaltimetype next = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(next)) break;
            if (icaltime_compare(next, after) <= 0) continue;
            found[MomentText(next)].push_back(id);
            ++taken;
        }
        icalrecur_iterator_free(it);
    }
    icalcomponent_free(root);
    Moments moments(found.begin(), found.end());
    // Events that share no moments can give more than eight between them: two weekly ones on
    // different days give sixteen, of which the earliest eight stay.
    if (moments.size() > kMoments) moments.resize(kMoments);
    return moments;
}

// "--upcoming --json": each "at" to the second, with the ids of its entries.
Moments Upcoming(const std::string& json) {
    Moments moments;
    const Json shown = ParseJson(json);
    for (const Json& upcoming : shown["upcoming"].items()) {
        std::vector<uint32_t> ids;
        for (const Json& entry : upcoming["entries"].items()) {
            ids.push_back(static_cast<uint32_t>(entry["id"].integer()));
        }
        // The first 19 characters are the length of "2027-01-04 09:00:00", the form MomentText
        // writes, so the two lists can be compared as text.
        moments.emplace_back(LocalPart(upcoming["at"]).substr(0, 19), ids);
    }
    return moments;
}

// Used only in failure messages: one line for each moment, such as "2027-01-04 09:00:00 [ 3 5 ]".
std::string Show(const Moments& moments) {
    std::string text;
    for (const auto& [at, ids] : moments) {
        text += at + " [";
        for (uint32_t id : ids) text += " " + std::to_string(id);
        text += " ]\n";
    }
    return text;
}

// The time is counted in minutes from midnight, so 540 means 09:00; seconds and milliseconds are
// left at zero.
FILETIME Day(int year, int month, int day, int minuteOfDay) {
    return belltide::MomentAt(belltide::DaysFromCivil(year, month, day),
                              std::chrono::minutes(minuteOfDay));
}

// Entries as Belltide makes them, on a few shared times of day so that moments collect
// several; only rules that come.
std::vector<Entry> RandomSchedule(std::mt19937& rng, FILETIME r) {
    using namespace belltide;
    static const char* const kProfiles[] = {"Normal", "Silent", "Meeting", "Loud"};
    std::vector<Entry> entries;
    const int count = 1 + static_cast<int>(rng() % 7);
    // A rejected draw leaves the list as it was and the loop draws again, so the schedule reaches
    // its count of one to seven entries whatever is thrown away.
    while (static_cast<int>(entries.size()) < count) {
        Entry entry;
        EntryFields& e = entry.fields;
        // One of four times, 06:00, 08:30, 11:00 or 13:30. With so few, different entries often
        // meet at one moment, which tests the order of ids within it.
        const int minute = 6 * 60 + static_cast<int>(rng() % 4) * 150;
        e.daysOfWeek = 0;
        // The day stops at 28 so that every month drawn has it.
        e.dateTime =
            Day(2027, 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28), minute);
        switch (rng() % 6) {
            case 0:
                e.kind = OCCURS_ONCE;
                break;
            case 1:
                e.kind = OCCURS_NEXT24H;
                break;
            case 2:
                e.kind = OCCURS_WEEKLY;
                // The result lies between 1 and 127, so at least one of the seven day bits is set.
                e.daysOfWeek = 1 + rng() % 0x7F;
                break;
            case 3:
                e.kind = OCCURS_YEARLY;
                // About one yearly entry in four falls on 29 February. It is dated 2028 because
                // that date has to exist in the year given.
                if (rng() % 4 == 0) e.dateTime = Day(2028, 2, 29, minute);
                break;
            // Two of the six draws end here, so monthly rules, which have the most variants, come
            // up twice as often as any other kind.
            default:
                DrawMonthlyRule(rng, -3, 31, &e);
        }
        e.enabled = rng() % 5 ? 1 : 0;
        entry.profile = kProfiles[rng() % 4];
        // A repeating rule that never comes, such as the 30th of February alone, has no first
        // instance to write as an event. Entries for a single moment are kept even when that
        // moment is past.
        if (e.kind != OCCURS_ONCE && e.kind != OCCURS_NEXT24H &&
            NextOccurrence(e, r) == NoOccurrence) {
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

bool Save(const std::string& path, const std::vector<Entry>& entries) {
    belltide::ProfileRecordList list(path);
    for (const Entry& entry : entries) {
        auto record = std::make_unique<belltide::ProfileRecord>(entry.fields.kind, 0);
        // This copies only the EntryFields part of the record, kind included. The profile name
        // lies outside that part and has to be set by itself.
        static_cast<EntryFields&>(*record) = entry.fields;
        record->SetProfileName(entry.profile);
        list.Add(std::move(record));
    }
    return list.Save();
}

std::vector<Entry> Load(const std::string& path) {
    belltide::ProfileRecordList list(path);
    belltide::LoadOutcome outcome;
    list.Load(&outcome);
    // The check does not stop the function, so after an incomplete load the caller still gets the
    // entries that were read and can show the difference.
    EXPECT_EQ(outcome, belltide::LoadOutcome::Complete) << path;
    std::vector<Entry> entries;
    for (belltide::StorageItem& item : list) {
        // The cast is unchecked and relies on the list holding nothing but ProfileRecord items,
        // which is what Save puts in. The entry then takes copies, so it outlives the list.
        auto& record = static_cast<belltide::ProfileRecord&>(item);
        entries.push_back({record, record.profileName()});
    }
    return entries;
}

// What an entry means: its kind, on/off, profile and rule, and its moment where the kind is
// one moment; a repeating entry's date is the calendar's first instance of it.
std::string Meaning(const Entry& entry) {
    const EntryFields& e = entry.fields;
    SYSTEMTIME t{};
    FileTimeToSystemTime(e.dateTime, &t);
    char text[200];
    // The time of day counts for every kind, so it is taken from the stored date and time even
    // where the date itself is left out below.
    std::snprintf(text, sizeof text, "kind %u on %u %s %02u:%02u:%02u", e.kind, e.enabled,
                  entry.profile.c_str(), t.hour, t.minute, t.second);
    std::string meaning = text;
    switch (e.kind) {
        case belltide::OCCURS_ONCE:
        case belltide::OCCURS_NEXT24H:
            meaning += " at " + FormatMoment(e.dateTime);
            break;
        case belltide::OCCURS_WEEKLY:
            meaning += " days " + std::to_string(e.daysOfWeek);
            break;
        case belltide::OCCURS_YEARLY:
            // The year is left out, because a yearly entry that comes back with another year still
            // names the same day.
            meaning += " on " + std::to_string(t.month) + "-" + std::to_string(t.day);
            break;
        default: {
            // For workdays and weekend days, a day below 1 counts as the first, except -1, which
            // is the last. A stored 0 or -3 therefore reads as 1 here, so entries that differ only
            // in that compare equal.
            const bool ordinal = e.monthlyType == belltide::MONTHLY_BYWORKDAYS ||
                                 e.monthlyType == belltide::MONTHLY_BYWEEKENDS;
            meaning +=
                " months " + std::to_string(e.months) + " type " + std::to_string(e.monthlyType) +
                " day " +
                std::to_string(ordinal && e.monthDay < 1 && e.monthDay != -1 ? 1 : e.monthDay);
            if (e.monthlyType == belltide::MONTHLY_BYWEEKDAY) {
                // Any week index above 3 counts as the last week, so all of these are written as
                // 4.
                meaning += " week " + std::to_string(e.weekIndex > 3 ? 4 : e.weekIndex) +
                           " weekday " + std::to_string(e.weekday);
            }
        }
    }
    return meaning;
}

class ScheduleCalendar : public ::testing::Test {
  protected:
    ScheduleCalendar() : phone_(Options()) {}
    static InstalledHandsetOptions Options() {
        InstalledHandsetOptions options;
        options.nameRoot = true;  // the test writes and reads schedules itself
        return options;
    }
    void SetUp() override {
        std::filesystem::create_directories(phone_.Host("Program Files/Belltide"));
    }
    // Each call overwrites the same file. Binary mode keeps the CRLF line ends as given, and the
    // temporary stream is closed before the path is returned, so the handset reads the whole text.
    std::string WriteCalendar(const std::string& text) const {
        const std::string path = phone_.folder() + "/calendar.ics";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The test framework builds a new fixture for each test, so no test sees another's storage.
    InstalledHandset phone_;
};

TEST_F(ScheduleCalendar, ExpansionGivesTheUpcomingMomentsAndImportGivesTheScheduleBack) {
    // All rounds draw from one generator in turn, so a failing round is reached again only by
    // running the rounds before it with the same seed. That is why the seed stands in the trace.
    const unsigned seed = handset::testing::FaultSeed("calendar round trip");
    std::mt19937 rng(seed);
    size_t compared = 0;
    for (int round = 0; round < 40; ++round) {
        const FILETIME r = Day(2026 + static_cast<int>(rng() % 2), 1 + static_cast<int>(rng() % 12),
                               1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 1440));
        // Each command gets this moment through "--at", so the handset counts from the same R as
        // Expanded and NextOccurrence do here.
        const std::string at = FormatMoment(r);
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " at " +
                     at);
        const std::vector<Entry> entries = RandomSchedule(rng, r);
        ASSERT_TRUE(Save(kStorage, entries));

        const RunResult exported = phone_.Run({"schedule", kStorage, "--ics", "--at", at});
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.err, "") << "every entry has its event";
        const RunResult upcoming = phone_.Run(
            {"schedule", kStorage, "--upcoming", std::to_string(kMoments), "--at", at, "--json"});
        ASSERT_EQ(upcoming.status, 0) << upcoming.err;
        // The ids are compared as lists, so entries that share a moment must also come in the same
        // order on both sides.
        const Moments expected = Expanded(exported.out, r), shown = Upcoming(upcoming.out);
        ASSERT_EQ(shown, expected) << "upcoming:\n"
                                   << Show(shown) << "libical:\n"
                                   << Show(expected) << exported.out;
        compared += expected.size();

        // Importing adds to the schedule it is given, so a copy left from the round before would
        // spoil the count. In the first round there is nothing to remove, which is no error.
        std::filesystem::remove(phone_.Host("Program Files/Belltide/copy.dat"));
        const RunResult imported =
            phone_.Run({"schedule", kCopy, "import", WriteCalendar(exported.out), "--at", at});
        ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
        const std::vector<Entry> back = Load(kCopy);
        ASSERT_EQ(back.size(), entries.size()) << imported.out << imported.err;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(Meaning(back[i]), Meaning(entries[i])) << exported.out;
            // Meaning leaves the date out for repeating entries, so the next moment after R is
            // compared as well, to show that the rule still answers the same.
            EXPECT_EQ(belltide::NextOccurrence(back[i].fields, r),
                      belltide::NextOccurrence(entries[i].fields, r));
        }
    }
    // Forty rounds of at most eight moments give no more than 320. The lower bound keeps the test
    // from passing on schedules that are nearly all empty.
    EXPECT_GT(compared, 100u) << "most schedules have moments ahead";
    std::printf("%zu moments compared\n", compared);
}

TEST_F(ScheduleCalendar, EventsAnEntryCannotHoldAreNamedAndTheRestIsAdded) {
    // One entry is already there, so the test also shows that the import adds behind it and does
    // not replace it.
    ASSERT_TRUE(Save(kStorage, {{EntryFields{}, "Normal"}}));
    const std::string vevent = "BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20261201T000000Z\r\n";
    const struct {
        const char* uid;
        const char* lines;
        const char* why;  // null: added
    } events[] = {
        {"ends", "DTSTART:20270104T090000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Meeting\r\n",
         "it ends (COUNT or UNTIL)"},
        {"fortnight", "DTSTART:20270104T090000\r\nRRULE:FREQ=WEEKLY;INTERVAL=2\r\nSUMMARY:Loud\r\n",
         "only every 2 periods"},
        {"hourly", "DTSTART:20270104T090000\r\nRRULE:FREQ=HOURLY\r\nSUMMARY:Loud\r\n",
         "within a day"},
        {"allday", "DTSTART;VALUE=DATE:20270104\r\nSUMMARY:Loud\r\n", "whole days"},
        {"dentist", "DTSTART:20270104T090000\r\nSUMMARY:Dentist\r\n", "'Dentist' is no profile"},
        {"nosummary", "DTSTART:20270104T090000\r\n", "names no profile"},
        {"except",
         "DTSTART:20270104T090000\r\nRRULE:FREQ=DAILY\r\nEXDATE:20270105T090000\r\nSUMMARY:"
         "Loud\r\n",
         "EXDATE"},
        {"nth", "DTSTART:20270104T090000\r\nRRULE:FREQ=WEEKLY;BYDAY=2MO\r\nSUMMARY:Loud\r\n",
         "days of the week alone"},
        {"twodays",
         "DTSTART:20270101T090000\r\nRRULE:FREQ=MONTHLY;BYMONTHDAY=1,15\r\nSUMMARY:Loud\r\n",
         "a monthly entry takes one BYMONTHDAY"},
        {"elsewhere",
         "DTSTART;TZID=America/New_York:20270104T090000\r\nRRULE:FREQ=DAILY\r\nSUMMARY:Loud\r\n",
         "another time zone"},
        {"never",
         "DTSTART:20270131T090000\r\nRRULE:FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30\r\nSUMMARY:"
         "Loud\r\n",
         "never comes"},
        // What an entry holds: in UTC (the handset runs on +01:00), every day, the third
        // Wednesday, the last weekend day of summer, Christmas Eve; one cancelled.
        {"utc", "DTSTART:20270104T080000Z\r\nSUMMARY:Silent\r\n", nullptr},
        {"daily", "DTSTART:20270104T073000\r\nRRULE:FREQ=DAILY\r\nSUMMARY:meeting\r\n", nullptr},
        {"third",
         "DTSTART:20270120T100000\r\nRRULE:FREQ=MONTHLY;BYDAY=3WE\r\nSUMMARY:Loud\r\n"
         "STATUS:CANCELLED\r\n",
         nullptr},
        {"summer",
         "DTSTART:20270627T100000\r\nRRULE:FREQ=MONTHLY;BYMONTH=6,7,8;BYDAY=SA,SU;BYSETPOS=-1\r\n"
         "SUMMARY:Normal\r\n",
         nullptr},
        {"eve", "DTSTART:20271224T180000\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Silent\r\n", nullptr},
    };
    // At +01:00 the event at 08:00 UTC becomes 09:00 on the handset, the time expected for it
    // below.
    ASSERT_EQ(phone_.Run({"clock", "zone", "+01:00"}).status, 0);
    std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
    for (const auto& event : events) {
        char head[128];
        std::snprintf(head, sizeof head, vevent.c_str(), event.uid);
        calendar += head + std::string(event.lines) + "END:VEVENT\r\n";
    }
    calendar += "END:VCALENDAR\r\n";
    const RunResult run = phone_.Run(
        {"schedule", kStorage, "import", WriteCalendar(calendar), "--at", "2026-12-18 08:00:00"});
    // Status 1 means that events were left out while the others were added; a calendar refused as
    // a whole gives 2, as the next test checks.
    EXPECT_EQ(run.status, 1) << "some events were left out\n" << run.out << run.err;
    for (const auto& event : events) {
        const std::string named = std::string("(") + event.uid + "): ";
        const size_t line = run.err.find(named);
        if (event.why == nullptr) {
            EXPECT_EQ(line, std::string::npos) << event.uid << "\n" << run.err;
            continue;
        }
        // This has to stop the test, because substr below would throw if the name had not been
        // found.
        ASSERT_NE(line, std::string::npos) << event.uid << "\n" << run.err;
        // Only the rest of the line that names this event is searched, so the reason given for
        // another event cannot pass for this one's.
        EXPECT_NE(run.err.substr(line, run.err.find('\n', line) - line).find(event.why),
                  std::string::npos)
            << event.uid << "\n"
            << run.err;
    }
    EXPECT_NE(run.out.find("5 entries added, 11 left out"), std::string::npos) << run.out;
    const std::vector<Entry> entries = Load(kStorage);
    ASSERT_EQ(entries.size(), 6u);
    std::vector<std::string> meanings;
    // Index 0 is the entry saved before the import; the five added ones follow in calendar order.
    for (size_t i = 1; i < entries.size(); ++i) meanings.push_back(Meaning(entries[i]));
    // The daily rule comes back as a weekly entry with all seven day bits, 127. Months count from
    // bit 0 for January, so 4095 is all twelve and 224 = 32 + 64 + 128 is June to August. Week 2
    // is the third, counted from 0, and weekday 4 is Wednesday's bit.
    EXPECT_EQ(meanings, (std::vector<std::string>{
                            "kind 2 on 1 Silent 09:00:00 at 2027-01-04 09:00:00.000",
                            "kind 1 on 1 Meeting 07:30:00 days 127",
                            "kind 8 on 0 Loud 10:00:00 months 4095 type 1 day 1 week 2 weekday 4",
                            "kind 8 on 1 Normal 10:00:00 months 224 type 3 day -1",
                            "kind 32 on 1 Silent 18:00:00 on 12-24",
                        }));
}

TEST_F(ScheduleCalendar, ACalendarThatDoesNotParseAddsNothing) {
    ASSERT_TRUE(Save(kStorage, {{EntryFields{}, "Normal"}}));
    // The raw bytes are kept, so even a rewrite of the file that holds the same entries in another
    // form would be noticed.
    const std::string before = ReadFile(phone_.Host("Program Files/Belltide/storage.dat"));
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"this is no calendar\n", "does not parse as iCalendar"},
        {"BEGIN:VEVENT\r\nDTSTART:20270104T090000\r\nSUMMARY:Loud\r\nEND:VEVENT\r\n",
         "not a VCALENDAR"},
        {"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART:20270104T090000\r\n"
         "SUMMARY:Loud\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nDTSTART:tomorrow\r\nSUMMARY:Loud\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         "does not parse as iCalendar"},
    };
    // The schedule is saved only once, before the loop, since no case may change it. The last case
    // has a good event ahead of the bad one, and that event must not be added either.
    for (const auto& c : cases) {
        const RunResult run = phone_.Run({"schedule", kStorage, "import", WriteCalendar(c.text)});
        EXPECT_EQ(run.status, 2) << c.text << run.out << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was added"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(phone_.Host("Program Files/Belltide/storage.dat")), before);
    }
    // WriteCalendar only ever writes calendar.ics, so this name does not exist in the folder.
    const RunResult missing =
        phone_.Run({"schedule", kStorage, "import", phone_.folder() + "/none.ics"});
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_NE(missing.err.find("cannot read the calendar"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace handset::testing
