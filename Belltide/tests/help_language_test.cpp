// The German help page says what the German screens say: each bracketed marker, soft key
// and menu command of the German texts, and none of the English ones.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Belltide/tests/app_test_support.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "platform/shell/locale.h"

namespace belltide {
namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The page's visible text: the body without its tags.
std::string VisibleText(const std::string& html) {
    size_t body = html.find("<body");
    std::string text;
    bool inTag = false;
    for (size_t i = body == std::string::npos ? 0 : body; i < html.size(); ++i) {
        if (html[i] == '<') inTag = true;
        if (!inTag) text += html[i];
        if (html[i] == '>') inTag = false;
    }
    return text;
}

bool WordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
}

// The term as a word of its own, not inside another word ("Neu" is not in "neue").
bool HasWord(const std::string& text, const std::string& term) {
    for (size_t at = text.find(term); at != std::string::npos; at = text.find(term, at + 1)) {
        const bool startsWord = at == 0 || !WordChar(text[at - 1]) || !WordChar(term.front());
        const size_t end = at + term.size();
        const bool endsWord = end == text.size() || !WordChar(text[end]) || !WordChar(term.back());
        if (startsWord && endsWord) return true;
    }
    return false;
}

// Keys whose texts a German user meets as labels: the soft keys, the menu commands and the
// list's markers.
std::vector<std::string_view> LabelKeys(const TextTable& table) {
    std::vector<std::string_view> labels;
    for (std::string_view key : keys::kAllKeys) {
        const std::string& value = table.Lookup(key);
        const bool marker = value.size() > 2 && value.front() == '[' && value.back() == ']';
        if (key.starts_with("BTN_") || key.starts_with("MENU_") || marker) labels.push_back(key);
    }
    return labels;
}

TEST(HelpLanguage, TheGermanPageUsesTheGermanTermsAndNoEnglishOne) {
    testing::TempHandset handset;
    const std::string path = handset.WriteFile(
        "local.dat", Read(std::string(BELLTIDE_SOURCE_DIR) + "/Belltide/resources/local.dat"));
    TextTable german, english;
    ASSERT_TRUE(german.LoadFile(path, "German"));
    ASSERT_TRUE(english.LoadFile(path, "English"));
    ASSERT_NE(german.HelpFileName(), english.HelpFileName()) << "each language has its own page";
    const std::string page =
        Read(std::string(BELLTIDE_SOURCE_DIR) + "/Belltide/resources/" + german.HelpFileName());
    ASSERT_FALSE(page.empty()) << german.HelpFileName();
    EXPECT_EQ(Read(std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide/" + german.HelpFileName()),
              page)
        << "the package ships the page";
    const std::string text = VisibleText(page);

    const std::vector<std::string_view> labels = LabelKeys(german);
    EXPECT_GE(labels.size(), 13u) << "five soft keys, six menu commands, two markers";
    for (std::string_view key : labels) {
        const std::string& shown = german.Lookup(key);
        EXPECT_TRUE(HasWord(text, shown)) << key << " '" << shown << "' is not on the German page";
        const std::string& englishText = english.Lookup(key);
        if (englishText != shown) {
            EXPECT_FALSE(HasWord(text, englishText))
                << key << ": the English '" << englishText << "' is";
        }
    }
    // The delete question's answers are the phone's own.
    handset::LanguageSettings settings;
    ASSERT_TRUE(handset::FindLanguage("German", &settings));
    ASSERT_TRUE(
        handset::StoreLocaleSettings(settings.name, settings.shortDate, settings.timePicture));
    const handset::AnswerTexts answers = handset::UserAnswerTexts();
    for (const char* answer : {answers.yes, answers.no})
        EXPECT_TRUE(HasWord(text, answer)) << answer;
    for (const char* englishAnswer : {"Yes", "No"})
        EXPECT_FALSE(HasWord(text, englishAnswer)) << englishAnswer;
}

}  // namespace
}  // namespace belltide
