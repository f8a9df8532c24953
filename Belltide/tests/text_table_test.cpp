/*
 * Tests how TextTable picks a section out of a text file, splits its lines into entries and
 * answers lookups, and how time pictures lose their seconds. Most of the reading rules sit in
 * TableCases as data: a single test writes each case to a file on a temporary handset, loads it
 * into a new table and compares the entry count and the lookups. The remaining tests cover missing
 * and empty files, the lifetime of returned references, the help file fallback and the length
 * limit on pictures.
 */
#include "Belltide/text_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Belltide/tests/app_test_support.h"
#include "Belltide/text_keys.h"
#include "platform/kernel/types.h"

namespace belltide {
namespace {

using testing::TempHandset;
using testing::Utf16LeBytes;

// Spelled out here instead of using the table's own constant, so a changed placeholder text shows
// up as a failure.
constexpr const char* kMissing = "<undefined>";

// One file and what loading it must give. The entry count is checked apart from the lookups
// because it also reveals entries that no lookup reaches, such as the second of two equal keys.
struct TableCase {
    const char* name;
    std::u16string file;
    const char* language;
    size_t entries;
    std::map<std::string, std::string> lookups;  // key -> value, kMissing for none
    // False writes the text without a leading byte-order mark.
    bool withMark = true;
};

// Several cases differ only in section order, because that decides the result: a language section
// replaces defaults read before it and ends the reading at the next header. Where the language is
// empty, the default section is the one looked for.
std::vector<TableCase> TableCases() {
    // The first read fills up before it meets a line feed, so "B, tail" starts the second read and
    // becomes an entry of its own.
    const std::u16string longValue(1996, u'x');  // "A, " + 1996 = the 1999 units of one read
    return {
        {"language after default keeps only the language",
         u"[Default]\r\nA, d\r\nC, dc\r\n[German]\r\nA, g\r\nB, gb\r\n",
         "German",
         2,
         {{"A", "g"}, {"B", "gb"}, {"C", kMissing}}},
        {"language first stops at default",
         u"[German]\r\nA, g\r\n[Default]\r\nA, d\r\nC, dc\r\n",
         "German",
         1,
         {{"A", "g"}, {"C", kMissing}}},
        {"only other languages keep default",
         u"[Default]\r\nA, d\r\n[French]\r\nA, f\r\nB, fb\r\n",
         "German",
         1,
         {{"A", "d"}, {"B", kMissing}}},
        {"last default section wins",
         u"[Default]\r\nA, 1\r\n[Default]\r\nB, 2\r\n",
         "German",
         1,
         {{"A", kMissing}, {"B", "2"}}},
        {"no sections at all", u"A, one\nB, two\n", "German", 2, {{"A", "one"}, {"B", "two"}}},
        {"lines before an unrelated header are defaults",
         u"X, pre\n[French]\nY, f\n",
         "German",
         1,
         {{"X", "pre"}, {"Y", kMissing}}},
        {"no language name reads default",
         u"[German]\nA, g\n[Default]\nA, d\n",
         "",
         1,
         {{"A", "d"}}},
        {"small-letter header and key",
         u"[german]\r\nkey_one, v\r\n",
         "German",
         1,
         {{"KEY_ONE", "v"}, {"Key_One", "v"}}},
        {"escapes",
         u"A, one\\ntwo\r\nB, back\\slash\\t and \\N\r\n",
         "",
         2,
         {{"A", "one\ntwo"}, {"B", "back\\slash\\t and \\N"}}},
        {"first comma-blank splits",
         u"A, B, C\r\nD,E\r\nF , v\r\n",
         "",
         2,
         {{"A", "B, C"}, {"D", kMissing}, {"F", kMissing}, {"F ", "v"}}},
        {"trailing blanks trimmed, leading kept",
         u"A,   lead and trail \t \x0B\r\n",
         "",
         1,
         {{"A", "  lead and trail"}}},
        {"first key wins", u"A, first\nA, second\n", "", 2, {{"A", "first"}}},
        {"header with trailing blanks", u"[German] \t\r\nA, g\r\n", "German", 1, {{"A", "g"}}},
        {"unclosed bracket is an ordinary line",
         u"[German\r\nA, d\r\n[x, y\r\n",
         "German",
         2,
         {{"A", "d"}, {"[x", "y"}}},
        {"line over 2000 units continues as the next line",
         u"A, " + longValue + u"B, tail\r\nC, c\r\n",
         "",
         3,
         {{"A", std::string(1996, 'x')}, {"B", "tail"}, {"C", "c"}}},
        {"missing byte-order mark loses the first character",
         u"A, x\nBB, y\n",
         "",
         2,
         {{"A", kMissing}, {"", "x"}, {"BB", "y"}},
         /*withMark=*/false},
        {"only a byte-order mark", u"", "German", 0, {{"A", kMissing}}},
        {"non-ASCII text survives",
         u"[German]\r\nBTN_MENU, Men\u00FC\r\n",
         "German",
         1,
         {{"btn_menu", "Men\xC3\xBC"}}},
    };
}

TEST(TextTableTest, ReadsTheFileAsTheCasesExpect) {
    TempHandset handset;
    for (const TableCase& c : TableCases()) {
        SCOPED_TRACE(c.name);
        // The cases share one file name, so each load must see the text just written.
        std::string path = handset.WriteFile("local.dat", Utf16LeBytes(c.file, c.withMark));
        TextTable table;
        ASSERT_TRUE(table.LoadFile(path, c.language));
        EXPECT_EQ(table.size(), c.entries);
        for (const auto& [key, value] : c.lookups) EXPECT_EQ(table.Lookup(key), value) << key;
    }
}

// An empty file has not even a byte-order mark to skip, yet it loads as a table with no entries,
// and lookups then give the placeholder.
TEST(TextTableTest, MissingFileFailsAndEmptyFileSucceeds) {
    TempHandset handset;
    TextTable table;
    EXPECT_FALSE(table.LoadFile("\\nothing.dat", "German"));
    std::string empty = handset.WriteFile("empty.dat", "");
    EXPECT_TRUE(table.LoadFile(empty, "German"));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_TRUE(TextTable::IsUndefined(table.AppName()));
}

TEST(TextTableTest, LookupsKeepTheirAddressesAndClearEmpties) {
    TempHandset handset;
    std::u16string file = u"APP_NAME, Bell\n";
    // Together with APP_NAME this makes 501 entries, none under a header, so they count as
    // defaults.
    for (int i = 0; i < 500; ++i) file += u"K" + handset::Utf8ToUtf16(std::to_string(i)) + u", v\n";
    TextTable table;
    ASSERT_TRUE(table.LoadFile(handset.WriteFile("local.dat", Utf16LeBytes(file)), ""));
    const std::string* appName = &table.AppName();
    EXPECT_EQ(*appName, "Bell");
    // Compares addresses, not texts: a key in other letter case must lead to the same stored
    // string, not to a copy.
    EXPECT_EQ(&table.Lookup("app_name"), appName);
    // The entry behind appName is gone from here on, so the pointer must not be read again.
    table.Clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.Lookup("APP_NAME"), kMissing);
}

// The first file has entries but no HELP_FILE, so the fallback depends on the key and not on an
// empty table.
TEST(TextTableTest, HelpFileNameFallsBackOnlyWhenTheKeyIsMissing) {
    TempHandset handset;
    TextTable table;
    ASSERT_TRUE(table.LoadFile(handset.WriteFile("a.dat", Utf16LeBytes(u"X, y\n")), ""));
    EXPECT_EQ(table.HelpFileName(), "help.html");
    TextTable named;
    ASSERT_TRUE(
        named.LoadFile(handset.WriteFile("b.dat", Utf16LeBytes(u"HELP_FILE, manual.html\n")), ""));
    EXPECT_EQ(named.HelpFileName(), "manual.html");
}

TEST(TextTableTest, TimePictureLosesItsSecondsElement) {
    // Covers one or two seconds letters, text after them, another separator, no seconds at all and
    // nothing but seconds.
    const std::map<std::string, std::string> cases = {
        {"H:mm:ss", "H:mm"}, {"h:mm:ss tt", "h:mm tt"}, {"HH.mm.s", "HH.mm"},
        {"HH:mm", "HH:mm"},  {"tt h:mm:ss", "tt h:mm"}, {"ss", ""},
    };
    for (const auto& [picture, expected] : cases) {
        EXPECT_EQ(TimePictureWithoutSeconds(picture), expected) << picture;
    }
    TextTable table;
    table.UsePictures("H:mm:ss", "dd.MM.yyyy");
    EXPECT_EQ(table.timePictureNoSeconds(), "H:mm");
    EXPECT_EQ(table.shortDatePicture(), "dd.MM.yyyy");
    // At 64 characters both pictures are one over the limit; they become empty instead of being
    // cut or keeping the values set above.
    table.UsePictures(std::string(64, 'H'), std::string(64, 'd'));
    EXPECT_EQ(table.timePictureNoSeconds(), "");
    EXPECT_EQ(table.shortDatePicture(), "");
}

}  // namespace
}  // namespace belltide
