/*
 * Loads the program's texts from a UTF-16 file and hands them out by key. Load finds the file
 * beside the program and passes it with the user's language to LoadFile; ReadSections then walks
 * the lines and keeps either the language's section or, if there is none, the default entries.
 * Keys stay in UTF-16 for comparison without regard to case, while values are stored as UTF-8.
 * Lookup returns references into the stored entries, so these hold only as long as the entries do.
 * The locale's time and date pictures are set separately, at construction.
 */
#include "Belltide/text_table.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "Belltide/text_keys.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/module.h"
#include "platform/kernel/types.h"
#include "platform/kernel/utf16.h"
#include "platform/shell/locale.h"

namespace belltide {
namespace {

// These limits count UTF-16 units without a terminator, so UTF-8 input is measured with
// Utf16Length and not by its byte count.
constexpr size_t kMaxLanguageName = 49;
constexpr size_t kMaxPicture = 63;
constexpr size_t kMaxPath = 259;

// A static string, because Lookup returns a reference that must outlive the call.
const std::string& Placeholder() {
    static const std::string placeholder(kUndefinedText);
    return placeholder;
}

// Letter case as the phone folds it for keys and section names: Basic Latin and Latin-1.
char16_t Fold(char16_t unit) {
    if (unit >= u'A' && unit <= u'Z') return char16_t(unit + 32);
    // Capitals from 0xC0 to 0xDE lie 32 below their small letters, as 0xC4 does below 0xE4. 0xD7
    // is the multiplication sign and would wrongly turn into the division sign 0xF7.
    if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return char16_t(unit + 32);
    return unit;
}

bool EqualFolded(std::u16string_view a, std::u16string_view b) {
    // Folding maps one unit to one unit, so different lengths can never match, and the check keeps
    // b[i] in range.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

// The file's text after its first unit (expected to be the byte-order mark). A trailing odd
// byte is no unit and is dropped.
std::u16string UnitsAfterFirst(const std::string& bytes) {
    // The first unit is dropped whatever it is. The minimum keeps substr from throwing on a file
    // of fewer than two bytes.
    return handset::DecodeUtf16Le(
        std::string_view(bytes).substr(std::min<size_t>(2, bytes.size())));
}

// One read of the line reader: up to and including the next line feed, at most one unit less
// than the buffer holds (the rest of a longer line is the next read). A zero unit ends the
// text there, as it ends the buffer's string.
std::u16string_view NextLine(std::u16string_view units, size_t* position) {
    size_t start = *position;
    size_t end = start;
    while (end < units.size() && end - start < kTextLineBuffer - 1) {
        if (units[end++] == u'\n') break;
    }
    *position = end;
    std::u16string_view line = units.substr(start, end - start);
    // The position has already moved past the whole read, so text between a zero unit and the line
    // feed is lost, not returned next time.
    size_t zero = line.find(u'\0');
    if (zero != std::u16string_view::npos) line = line.substr(0, zero);
    while (!line.empty() && line.back() >= 1 && line.back() <= 32) line.remove_suffix(1);
    return line;
}

// Relies on NextLine having trimmed the line, or a carriage return after the bracket would hide
// the header.
bool IsSectionHeader(std::u16string_view line) {
    return line.size() >= 2 && line.front() == u'[' && line.back() == u']';
}

std::string ResolveEscapes(std::u16string_view value) {
    std::u16string resolved;
    resolved.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // Only a backslash followed by a small n is replaced. A doubled backslash is no escape: of
        // two backslashes and an n, the first stays and the second becomes part of the line feed.
        if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u'n') {
            resolved.push_back(u'\n');
            ++i;
        } else {
            resolved.push_back(value[i]);
        }
    }
    return handset::Utf16ToUtf8(resolved);
}

// The brackets are part of the result, since it is compared with whole header lines. An empty or
// overlong name selects the default section as if it were the language.
std::u16string LanguageSectionName(std::string_view languageName) {
    if (languageName.empty() || handset::Utf16Length(languageName) > kMaxLanguageName) {
        return handset::Utf8ToUtf16(kDefaultSection);
    }
    return u"[" + handset::Utf8ToUtf16(languageName) + u"]";
}

}  // namespace

TextTable::TextTable() {
    UsePictures(handset::TimePicture(), handset::ShortDatePicture());
}

void TextTable::UsePictures(std::string_view localeTimePicture, std::string_view shortDatePicture) {
    // A picture that is too long is dropped whole, as a shortened one could end inside an element.
    auto fits = [](std::string_view picture) {
        return handset::Utf16Length(picture) <= kMaxPicture;
    };
    shortDatePicture_ = fits(shortDatePicture) ? std::string(shortDatePicture) : std::string();
    timePictureNoSeconds_ =
        fits(localeTimePicture) ? TimePictureWithoutSeconds(localeTimePicture) : std::string();
}

bool TextTable::Load() {
    std::string path = ApplicationFolder() + std::string(kTextFileName);
    if (handset::Utf16Length(path) > kMaxPath) return false;
    return LoadFile(path, handset::UserLanguageName());
}

bool TextTable::LoadFile(std::string_view devicePath, std::string_view languageName) {
    const std::u16string language = LanguageSectionName(languageName);
    const std::u16string defaultSection = handset::Utf8ToUtf16(kDefaultSection);
    std::string bytes;
    // A failed read returns before entries_ is touched.
    if (!handset::ReadWholeFile(devicePath, &bytes, kMaxTextTableBytes)) return false;
    try {
        return ReadSections(bytes, language, defaultSection);
    } catch (const std::bad_alloc&) {
        // Drops what was read so far, so running out of memory leaves an empty table and not half
        // a section.
        entries_.clear();
        handset::SetLastError(handset::kErrorNotEnoughMemory);
        return false;
    }
}

bool TextTable::ReadSections(const std::string& bytes, const std::u16string& language,
                             const std::u16string& defaultSection) {
    const std::u16string units = UnitsAfterFirst(bytes);

    // Entry lines before the first header count as default entries.
    bool inLanguage = false;
    // Starting as true also lets a file without headers work as one default section.
    bool inDefault = true;
    size_t position = 0;
    while (position < units.size()) {
        std::u16string_view line = NextLine(units, &position);
        if (IsSectionHeader(line)) {
            if (inLanguage) return true;  // the language section has ended
            // Tested before the default header, so when both names are the same the first such
            // section counts as the language and the next header ends the reading.
            if (EqualFolded(line, language)) {
                entries_.clear();
                inLanguage = true;
                inDefault = false;
            } else if (EqualFolded(line, defaultSection)) {
                // A later default section replaces an earlier one; the two are not merged.
                entries_.clear();
                inDefault = true;
            } else {
                inDefault = false;
            }
            continue;
        }
        if (inLanguage || inDefault) AddEntryLine(line);
    }
    return true;
}

bool TextTable::AddEntryLine(std::u16string_view line) {
    // Splits at the first comma and blank, so "A, B, C" gives key "A" and value "B, C". A line
    // holding only "A, " has lost its blank to trimming and adds nothing.
    size_t separator = line.find(u", ");
    if (separator == std::u16string_view::npos) return false;
    entries_.push_back(Entry{std::u16string(line.substr(0, separator)),
                             ResolveEscapes(line.substr(separator + 2))});
    return true;
}

const std::string& TextTable::Lookup(std::string_view key) const {
    const std::u16string wanted = handset::Utf8ToUtf16(key);
    // Searches from the front, so the first of several equal keys wins although the later ones are
    // stored too.
    for (const Entry& entry : entries_) {
        if (EqualFolded(entry.key, wanted)) return entry.value;
    }
    return Placeholder();
}

const std::string& TextTable::AppName() const {
    return Lookup(keys::kAppName);
}

const std::string& TextTable::HelpFileName() const {
    // Static for the same reason as the placeholder: the caller gets a reference.
    static const std::string fallback(kDefaultHelpFileName);
    const std::string& name = Lookup(keys::kHelpFile);
    return IsUndefined(name) ? fallback : name;
}

std::string TimePictureWithoutSeconds(std::string_view picture) {
    // For "H:mm:ss" the s is found at 5, so the text before 4 and from 7 on is kept, which gives
    // "H:mm". In "h:mm:ss tt" the rest " tt" is joined on.
    size_t s = picture.find('s');
    if (s == std::string_view::npos) return std::string(picture);
    // The separator before the seconds goes with them; a picture that begins with them has none.
    size_t from = s == 0 ? 0 : s - 1;
    size_t to = (s + 1 < picture.size() && picture[s + 1] == 's') ? s + 2 : s + 1;
    return std::string(picture.substr(0, from)) + std::string(picture.substr(to));
}

// The one shared table, built at the first call, which is also when its pictures are taken from
// the locale. Its texts have to be loaded separately.
TextTable& Texts() {
    static TextTable table;
    return table;
}

// Empty if the program path cannot be had. Load appends the file name directly, so the folder has
// to end with its separator.
std::string ApplicationFolder() {
    std::string program;
    if (!handset::GetProgramPath(&program)) return std::string();
    return handset::DeviceFolderOf(program);
}

}  // namespace belltide
