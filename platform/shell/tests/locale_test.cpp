/*
 * Tests the user's locale: the language name and the date and time pictures kept in the registry,
 * and the formatters that fill such pictures. The fixture holds a temporary handset, and
 * WriteSetting stores values under its International key before a test asks for them. The
 * formatter tests run tables of a time, a picture and the expected text, where an empty result
 * stands for a date or time that does not exist. The last test checks that day and month names
 * follow the language setting.
 */
#include "platform/shell/locale.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

// Takes plain ints so the tables stay short. Nothing is checked, so impossible values such as
// month 13 or hour 24 reach the formatters as given.
SYSTEMTIME At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    SYSTEMTIME t;
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    t.second = static_cast<uint16_t>(second);
    return t;  // day of week left 0: the formatter works it out
}

class LocaleTest : public ::testing::Test {
  protected:
    void WriteSetting(const char* name, const char* value) {
        HKEY key = 0;
        // Creating the key rather than opening it lets the helper work whether or not the key is
        // there yet. A failed ASSERT leaves this helper only; the test body goes on with its
        // failure recorded.
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "ControlPanel\\International", &key),
                  kErrorSuccess);
        ASSERT_EQ(RegWriteString(key, name, value), kErrorSuccess);
        RegCloseKey(key);
    }
    testing::TempHandset handset_;
};

TEST_F(LocaleTest, EnglishUnitedStatesUnlessTheSettingsSayOtherwise) {
    // Nothing has been written yet, so these are the built-in defaults.
    EXPECT_EQ(UserLanguageName(), "English");
    EXPECT_EQ(ShortDatePicture(), "M/d/yyyy");
    EXPECT_EQ(TimePicture(), "h:mm:ss tt");

    WriteSetting("Language", "German");
    WriteSetting("ShortDate", "dd.MM.yyyy");
    WriteSetting("TimeFormat", "");  // empty counts as unset
    EXPECT_EQ(UserLanguageName(), "German");
    EXPECT_EQ(ShortDatePicture(), "dd.MM.yyyy");
    EXPECT_EQ(TimePicture(), "h:mm:ss tt");
}

TEST_F(LocaleTest, StoringTheDefaultsKeepsWhatTheUserSet) {
    // Only the date picture is set beforehand. Storing the defaults must fill in the language and
    // the time picture around it and leave this one alone.
    WriteSetting("ShortDate", "yyyy-MM-dd");
    ASSERT_TRUE(StoreDefaultLocaleSettings());
    HKEY key = 0;
    // Reads the registry directly, because UserLanguageName and its like would give the defaults
    // even if nothing had been stored.
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "ControlPanel\\International", &key), kErrorSuccess);
    std::string language, date, time;
    EXPECT_EQ(RegReadString(key, "Language", &language), kErrorSuccess);
    EXPECT_EQ(RegReadString(key, "ShortDate", &date), kErrorSuccess);
    EXPECT_EQ(RegReadString(key, "TimeFormat", &time), kErrorSuccess);
    RegCloseKey(key);
    EXPECT_EQ(language, "English");
    EXPECT_EQ(date, "yyyy-MM-dd");
    EXPECT_EQ(time, "h:mm:ss tt");
}

TEST_F(LocaleTest, DatesFormatByPicture) {
    // 9 February 2024 was a Friday, while the day of week left at 0 would mean Sunday, so "Friday"
    // in the results shows that it is worked out from the date.
    const SYSTEMTIME friday = At(2024, 2, 9, 14, 5, 7);
    struct Case {
        SYSTEMTIME time;
        const char* picture;
        const char* expected;
    } cases[] = {
        {friday, "M/d/yyyy", "2/9/2024"},
        {friday, "dd.MM.yyyy", "09.02.2024"},
        {friday, "MMM d, yy", "Feb 9, 24"},
        {friday, "dddd, MMMM d", "Friday, February 9"},
        {friday, "ddd", "Fri"},
        {At(2005, 12, 31), "y yy yyyy", "5 05 2005"},
        {At(1601, 1, 1), "ddd M/d/yyyy", "Mon 1/1/1601"},
        {At(2000, 2, 29), "ddd d MMM", "Tue 29 Feb"},
        {friday, "'day' d", "day 9"},
        {friday, "'it''s' d", "it's 9"},
        {friday, "d''M", "9'2"},
        {friday, "d 'unterminated", "9 unterminated"},
        {friday, "d hh:mm tt", "9 hh:mm tt"},  // time letters are text to the date formatter
        {friday, "", ""},
        {At(2023, 2, 29), "d/M/yyyy", ""},  // no such day
        {At(2024, 13, 1), "d/M/yyyy", ""},
        {At(2024, 4, 0), "d/M/yyyy", ""},
    };
    // The quote cases differ by place: inside quoted text '' gives one quotation mark, as in
    // "it's", and outside it does too, as in 9'2. Text whose closing mark is missing runs to the
    // end of the picture. 29 February passes in 2000 and gives "" in 2023.
    for (const Case& c : cases) EXPECT_EQ(FormatDate(c.time, c.picture), c.expected) << c.picture;
}

TEST_F(LocaleTest, TimesFormatByPicture) {
    struct Case {
        SYSTEMTIME time;
        const char* picture;
        const char* expected;
    } cases[] = {
        {At(2024, 2, 9, 14, 5, 7), "h:mm:ss tt", "2:05:07 PM"},
        {At(2024, 2, 9, 14, 5, 7), "HH:mm", "14:05"},
        {At(2024, 2, 9, 9, 5, 7), "H:m:s t", "9:5:7 A"},
        {At(2024, 2, 9, 0, 0, 0), "h hh H HH tt", "12 12 0 00 AM"},
        {At(2024, 2, 9, 12, 30, 0), "h:mm tt", "12:30 PM"},
        {At(2024, 2, 9, 23, 59, 59), "hh:mm:ss", "11:59:59"},
        {At(2024, 2, 9, 8, 0, 0), "'h' h 'o''clock'", "h 8 o'clock"},
        {At(2024, 2, 9, 8, 0, 0), "d/M/yyyy H", "d/M/yyyy 8"},  // date letters are text here
        {At(2024, 2, 9, 24, 0, 0), "H:mm", ""},
        {At(2024, 2, 9, 10, 60, 0), "H:mm", ""},
    };
    // On the 12-hour clock both hour 0 and hour 12 show as 12, told apart by AM and PM, while H
    // shows 0 for midnight. Hour 24 and minute 60 give "" instead of rolling over.
    for (const Case& c : cases) EXPECT_EQ(FormatTime(c.time, c.picture), c.expected) << c.picture;
}

TEST_F(LocaleTest, NamesFollowAGermanUser) {
    WriteSetting("Language", "German");
    // The month name is expected in UTF-8, where the a-umlaut takes the two bytes C3 A4.
    EXPECT_EQ(FormatDate(At(2024, 3, 8), "dddd, d. MMMM yyyy"), "Freitag, 8. M\xC3\xA4rz 2024");
    EXPECT_EQ(FormatDate(At(2024, 10, 1), "ddd d MMM"), "Di 1 Okt");
    // A picture of digits alone comes out the same in either language.
    EXPECT_EQ(FormatDate(At(2024, 10, 1), "dd.MM.yy"), "01.10.24");
}

}  // namespace
}  // namespace handset
