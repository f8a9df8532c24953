// The delivered "local.dat" holds every key the application looks up, in every section.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "Belltide/tests/app_test_support.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"

namespace belltide {
namespace {

// Binary mode keeps the UTF-16 bytes and line ends as they are on disk. A file that can't be
// opened gives an empty string, which the size check in SetUp turns into a failure.
std::string DeliveredFile() {
    std::ifstream in(std::string(BELLTIDE_SOURCE_DIR) + "/Belltide/resources/local.dat",
                     std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The file's text as UTF-16 units after the byte-order mark.
std::u16string DeliveredText(const std::string& bytes) {
    std::u16string text;
    // Starts after the two mark bytes and joins each pair low byte first, so F6 00 becomes 0x00F6.
    // The uint8_t casts keep bytes from 0x80 up from being sign-extended into the other half.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    }
    return text;
}

class LocalDatTest : public ::testing::Test {
  protected:
    // Each test gets its own copy of the delivered file on a fresh handset, so loading goes
    // through the same path handling as on the phone.
    void SetUp() override {
        bytes_ = DeliveredFile();
        ASSERT_GE(bytes_.size(), 2u);
        path_ = handset_.WriteFile("local.dat", bytes_);
    }
    testing::TempHandset handset_;
    std::string bytes_;
    std::string path_;
};

TEST_F(LocalDatTest, IsUtf16WithByteOrderMarkAndHasTheThreeSections) {
    EXPECT_EQ(bytes_.substr(0, 2), "\xFF\xFE");
    std::u16string text = DeliveredText(bytes_);
    // The line breaks are part of the search: a header must stand alone on its line and can't be
    // the first line of the file.
    for (const char16_t* header :
         {u"\r\n[Default]\r\n", u"\r\n[English]\r\n", u"\r\n[German]\r\n"}) {
        EXPECT_NE(text.find(header), std::u16string::npos) << "section missing";
    }
}

TEST_F(LocalDatTest, EverySectionHasEveryKeyTheApplicationLooksUp) {
    for (const char* language : {"", "English", "German"}) {
        SCOPED_TRACE(language);
        TextTable table;
        ASSERT_TRUE(table.LoadFile(path_, language));
        // Together with the lookups below, the equal count rules out both missing and additional
        // keys, so a key added to the code needs a text in each section.
        EXPECT_EQ(table.size(), keys::kAllKeys.size()) << "one entry per key, no strays";
        for (std::string_view key : keys::kAllKeys) {
            EXPECT_FALSE(TextTable::IsUndefined(table.Lookup(key))) << key;
        }
        EXPECT_EQ(table.AppName(), "Belltide");
        EXPECT_EQ(table.HelpFileName(),
                  std::string(language) == "German" ? "hilfe.html" : "help.html");
    }
}

TEST_F(LocalDatTest, EnglishEqualsDefaultAndGermanIsItsOwn) {
    TextTable standard, english, german;
    ASSERT_TRUE(standard.LoadFile(path_, ""));
    ASSERT_TRUE(english.LoadFile(path_, "English"));
    ASSERT_TRUE(german.LoadFile(path_, "German"));
    // The English section repeats the default one word for word, so a change to either must be
    // made in both.
    for (std::string_view key : keys::kAllKeys) {
        EXPECT_EQ(english.Lookup(key), standard.Lookup(key)) << key;
    }
    EXPECT_EQ(standard.Lookup(keys::kBtnNew), "New");
    EXPECT_EQ(german.Lookup(keys::kBtnNew), "Neu");
    // Lookup returns UTF-8: the single UTF-16 unit for the umlaut comes back as the two bytes C3
    // B6.
    EXPECT_EQ(german.Lookup(keys::kMenuDelete), "L\xC3\xB6schen");
    EXPECT_NE(standard.Lookup(keys::kHintMainScreen).find('\n'), std::string::npos);
}

TEST_F(LocalDatTest, MonthlyWordsFitTheirUse) {
    for (const char* language : {"", "German"}) {
        TextTable table;
        ASSERT_TRUE(table.LoadFile(path_, language));
        // Workday and weekend rules count up to the 23rd workday of a month.
        const std::string& days = table.Lookup(keys::kMonthlyDays);
        // Items are counted as commas plus one, so the list needs at least 22 commas.
        EXPECT_GE(std::count(days.begin(), days.end(), ',') + 1, 23) << language;
        for (std::string_view key : {keys::kMonthlyWorkday, keys::kMonthlyWeekend}) {
            const std::string& format = table.Lookup(key);
            EXPECT_NE(format.find("%s"), std::string::npos) << key;
        }
    }
}

}  // namespace
}  // namespace belltide
