// The command's text helpers: zones, JSON strings, option words, history name escaping.
#include "handset/cli_util.h"

#include <gtest/gtest.h>

#include "handset/autoprof/profile_state.h"
#include "handset/json_writer.h"
#include "platform/kernel/clock.h"

namespace handset::cli {
namespace {

// The sign covers hours and minutes alike: "-05:30" is -(5 * 60 + 30) = -330. The hour may have
// one digit or two, the minutes need two, and the range ends at 14:00 either way, so "+14:00"
// gives 840 while "+14:01" is refused.
TEST(HandsetCliZone, ParsesAndRefuses) {
    struct Case {
        const char* text;
        bool ok;
        int32_t minutes;
    } cases[] = {
        {"+00:00", true, 0},   {"+01:00", true, 60},   {"-05:30", true, -330}, {"+5:45", true, 345},
        {"+14:00", true, 840}, {"-14:00", true, -840}, {"+14:01", false, 0},   {"+01:60", false, 0},
        {"01:00", false, 0},   {"+0100", false, 0},    {"+01:0", false, 0},    {"+a1:00", false, 0},
        {"+001:00", false, 0}, {"", false, 0},         {"-", false, 0},
    };
    for (const Case& c : cases) {
        // Lies outside the valid -840 to 840, so a parse that reports success without storing a
        // result fails the comparison.
        int32_t minutes = 12345;
        EXPECT_EQ(ParseZone(c.text, &minutes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(minutes, c.minutes) << c.text;
            // The formatted text is always the six-character form, so "+5:45" comes back as
            // "+05:45"; parsing that again must give the same minutes.
            EXPECT_EQ(FormatZone(minutes).size(), 6u);
            int32_t again = 0;
            EXPECT_TRUE(ParseZone(FormatZone(minutes), &again));
            EXPECT_EQ(again, minutes);
        }
    }
    EXPECT_EQ(FormatZone(-330), "-05:30");
    EXPECT_EQ(FormatZone(0), "+00:00");
}

TEST(HandsetCliJson, EscapesEverythingJsonNeeds) {
    EXPECT_EQ(JsonString("plain"), "\"plain\"");
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString("l1\nl2\r\t"), "\"l1\\nl2\\r\\t\"");
    EXPECT_EQ(JsonString(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
    // Valid sequences of two, three and four bytes pass through unchanged. The literal is split
    // before the "e" because a hex escape would otherwise take that letter as another digit.
    EXPECT_EQ(JsonString("Gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x82\xAC \xF0\x9F\x94\x94"),
              "\"Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC \xF0\x9F\x94\x94\"");
    // Bytes that are not UTF-8 (a lone continuation, a cut sequence, an overlong form, a
    // surrogate) become U+FFFD, so the output stays valid JSON.
    EXPECT_EQ(JsonString("a\x80"
                         "b"),
              "\"a\xEF\xBF\xBD"
              "b\"");
    // Replacement goes byte by byte, not once per broken sequence: the two bytes of this cut
    // sequence give two U+FFFD, and the three bytes of the surrogate below give three.
    EXPECT_EQ(JsonString("\xE2\x82"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonString("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(JsonString("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

// A text that does not parse fails the calling test and yields a zero time, so a typing error in a
// table shows up as its own failure.
FILETIME LocalMoment(const char* text) {
    FILETIME moment{};
    EXPECT_TRUE(ParseMoment(text, &moment)) << text;
    return moment;
}

// The same local time gets a different offset by season: 09:00 in Berlin is +01:00 in January and
// +02:00 in July. A time in the spring gap changes as well as its offset: 02:30 is shown as 03:00
// with +02:00.
TEST(HandsetCliJson, MomentsCarryTheOffsetTheirZoneGivesThem) {
    const ZoneRef berlin{"Europe/Berlin"};
    struct Case {
        const char* local;
        const char* shown;
    } cases[] = {
        {"2027-01-15 09:00:00.000", "2027-01-15T09:00:00.000+01:00"},
        {"2027-07-15 09:00:00.250", "2027-07-15T09:00:00.250+02:00"},
        // The spring-forward gap: the instant it comes to, the end of the gap.
        {"2027-03-28 02:30:00.000", "2027-03-28T03:00:00.000+02:00"},
        // The repeated hour: its first run, the one the handset switches at.
        {"2027-10-31 02:30:00.000", "2027-10-31T02:30:00.000+02:00"},
        {"2027-10-31 03:00:00.000", "2027-10-31T03:00:00.000+01:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(IsoMoment(LocalMoment(c.local), berlin), c.shown);
    EXPECT_EQ(IsoMoment(LocalMoment("2030-06-03 09:00:00.000"), ZoneRef{"", -330}),
              "2030-06-03T09:00:00.000-05:30");
    // A local moment with its UTC read an instant later: the offset to the minute.
    EXPECT_EQ(
        IsoMoment(LocalMoment("2030-06-03 11:00:00.001"), LocalMoment("2030-06-03 09:00:00.004")),
        "2030-06-03T11:00:00.001+02:00");
    // Local minus UTC is -5:30:00.021 here and 1:59:59.997 in the check above. Rounding to the
    // nearest minute gives -05:30 and +02:00; cutting off the fraction would turn the latter into
    // +01:59.
    EXPECT_EQ(
        IsoMoment(LocalMoment("2030-06-03 05:29:59.999"), LocalMoment("2030-06-03 11:00:00.020")),
        "2030-06-03T05:29:59.999-05:30");
}

// Each End() closes the innermost open array or object, so the calls must nest as the document
// does. The End() that closes the outermost one also adds the final line break.
TEST(HandsetCliJson, TheWriterLaysOutDocumentsAndSingleLines) {
    JsonWriter indented;
    indented.BeginObject().Key("a").Integer(-1).Key("empty").BeginArray().End();
    // The first End() closes the empty object inside the list, the second the list itself.
    indented.Key("list").BeginArray().Bool(true).Null().BeginObject().End().End();
    indented.Key("name").String("x\"y").End();
    EXPECT_EQ(
        indented.Text(),
        "{\n  \"a\": -1,\n  \"empty\": [],\n  \"list\": [\n    true,\n    null,\n    {}\n  ],\n"
        "  \"name\": \"x\\\"y\"\n}\n");
    JsonWriter line(JsonWriter::Layout::OneLine);
    // On one line the separators keep a single space after each colon and comma, and the document
    // still ends in a line break.
    line.BeginObject().Key("at").Null().Key("ids").BeginArray().Unsigned(1).Unsigned(2).End();
    line.End();
    EXPECT_EQ(line.Text(), "{\"at\": null, \"ids\": [1, 2]}\n");
    JsonWriter unfinished;
    unfinished.BeginArray();
    EXPECT_EQ(unfinished.Text(), "[") << "no line break before the document is whole";
}

TEST(HandsetCliArgs, SplitsOptionsAndWords) {
    ParsedArgs parsed;
    std::string error;
    // The third argument is false here, so options are recognized after words too: "--json" counts
    // although "zone" comes first. "-05:00" stays a word despite its dash.
    ASSERT_TRUE(
        ParseArgs({"zone", "-05:00", "--json"}, {{"--json", false}}, false, &parsed, &error));
    EXPECT_EQ(parsed.positionals, (Args{"zone", "-05:00"}));
    EXPECT_TRUE(parsed.Has("--json"));

    ParsedArgs start;
    // With the third argument true, options end at the first word. The leading "--wait" is the
    // command's own; the second one, after the program's path, is passed on as a word.
    ASSERT_TRUE(ParseArgs({"--wait", "\\Windows\\x.exe", "-s", "--wait"}, {{"--wait", false}}, true,
                          &start, &error));
    EXPECT_EQ(start.positionals, (Args{"\\Windows\\x.exe", "-s", "--wait"}));

    ParsedArgs values;
    // A value may be attached with "=", and a bare "--" ends the options without becoming a word
    // itself, which makes "--json" a word here.
    ASSERT_TRUE(
        ParseArgs({"--zone=+01:00", "--", "--json"}, {{"--zone", true}}, false, &values, &error));
    EXPECT_EQ(values.values["--zone"], "+01:00");
    EXPECT_EQ(values.positionals, (Args{"--json"}));

    // "-x" is refused as an option although "-05:00" passes as a word above. A missing value and
    // an unwanted one get messages of their own.
    struct Bad {
        Args args;
        const char* error;
    } bad[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--zone"}, "option '--zone' needs a value"},
        {{"--json=1"}, "option '--json' takes no value"},
    };
    for (const Bad& b : bad) {
        ParsedArgs ignored;
        EXPECT_FALSE(
            ParseArgs(b.args, {{"--json", false}, {"--zone", true}}, false, &ignored, &error));
        EXPECT_EQ(error, b.error);
    }
}

// The backslash has to be escaped as well: otherwise a name holding a backslash and a "t" would
// come back as one holding a tab.
TEST(HandsetProfileHistoryName, EscapingRoundTripsAnyName) {
    const std::string names[] = {
        "Meeting",       "a\\b",  "tab\there",    "two\nlines\r",
        "\\t literally", "end\\", "\"q\" ; $(x)", std::string("\x01\x7f", 2)};
    for (const std::string& name : names) {
        std::string escaped = EscapeHistoryName(name);
        // An escaped name holds no raw tab or line break, so neither can be mistaken for a
        // separator around it.
        EXPECT_EQ(escaped.find_first_of("\t\n\r"), std::string::npos) << name;
        std::string back;
        ASSERT_TRUE(UnescapeHistoryName(escaped, &back)) << escaped;
        EXPECT_EQ(back, name);
    }
    std::string ignored;
    // Refused in turn: a backslash with nothing after it, an escape that does not exist, and a raw
    // tab, which escaping never produces.
    for (const char* broken : {"end\\", "bad\\q", "raw\ttab"}) {
        EXPECT_FALSE(UnescapeHistoryName(broken, &ignored)) << broken;
    }
}

}  // namespace
}  // namespace handset::cli
