// The application's localized texts, read once from "local.dat" in the application folder.
//
// The file is UTF-16LE text: one "[Language]" section per language, entry lines
// "KEY, value". The table keeps the section of the user's language, else the "[Default]"
// one. A key the table lacks looks up as the placeholder, so a missing translation shows on
// screen instead of failing. Texts are UTF-8 in memory, as the handset keeps device text.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace belltide {

// Compared by exact, case-sensitive equality to learn whether a key exists.
inline constexpr std::string_view kUndefinedText = "<undefined>";
inline constexpr std::string_view kTextFileName = "local.dat";
inline constexpr std::string_view kDefaultHelpFileName = "help.html";
inline constexpr std::string_view kDefaultSection = "[Default]";

// Line buffer of the reader, in UTF-16 units; one read takes at most one unit less.
inline constexpr size_t kTextLineBuffer = 2000;
// Far above any real text table (every language of the application is under 100 KiB); a
// larger file is not read and the built-in texts stay.
inline constexpr uint64_t kMaxTextTableBytes = 4u << 20;

class TextTable {
  public:
    // Builds the two locale pictures from the user's locale.
    TextTable();
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    // Fills the empty table from the application folder's "local.dat", taking the section of
    // the user's language. False when the file cannot be opened.
    bool Load();
    // Same for a given file and language name ("German"; empty: "[Default]" only).
    bool LoadFile(std::string_view devicePath, std::string_view languageName);

    // The first entry whose key equals `key` regardless of letter case, else the placeholder.
    // The returned text stays where it is until the table is emptied.
    const std::string& Lookup(std::string_view key) const;
    const std::string& AppName() const;
    // "HELP_FILE", or "help.html" when the table lacks it.
    const std::string& HelpFileName() const;
    static bool IsUndefined(const std::string& text) { return text == kUndefinedText; }

    size_t size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

    // What construction does with the locale's pictures; a time picture keeps everything but
    // its seconds element. Pictures longer than 63 characters are not taken (empty).
    void UsePictures(std::string_view localeTimePicture, std::string_view shortDatePicture);
    const std::string& shortDatePicture() const { return shortDatePicture_; }
    const std::string& timePictureNoSeconds() const { return timePictureNoSeconds_; }

  private:
    bool ReadSections(const std::string& bytes, const std::u16string& language,
                      const std::u16string& defaultSection);
    struct Entry {
        std::u16string key;  // as in the file; compared folded
        std::string value;
    };
    // Appends one entry line; false when it is not one.
    bool AddEntryLine(std::u16string_view line);

    std::deque<Entry> entries_;  // a deque: values keep their addresses while it grows
    std::string shortDatePicture_;
    std::string timePictureNoSeconds_;
};

// The time picture without its seconds element and the separator before it:
// "H:mm:ss" -> "H:mm", "h:mm:ss tt" -> "h:mm tt", "HH.mm.s" -> "HH.mm".
std::string TimePictureWithoutSeconds(std::string_view picture);

// The application's one table, constructed empty on first use and loaded at start-up.
TextTable& Texts();

// The application folder: the folder of the running program's file, with its backslash.
std::string ApplicationFolder();

}  // namespace belltide
