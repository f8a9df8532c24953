// The user's locale and formatting of dates and times by picture.
//
// Settings live in HKEY_CURRENT_USER\ControlPanel\International as strings:
//   "Language"    English name of the user's language ("English", "German", ...)
//   "ShortDate"   short-date picture ("M/d/yyyy")
//   "TimeFormat"  time picture ("h:mm:ss tt")
// A missing key, value or registry gives English (United States). Day and month names are
// English, or German when the language says so; the AM/PM designators are "AM" and "PM".
#include "platform/shell/locale.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "platform/kernel/calendar.h"
#include "platform/registry/registry.h"

namespace handset {
namespace {

// LanguageNamed compares without regard to case, whereas this path and the value names below are
// passed to the registry as they stand.
constexpr std::string_view kSettingsKey = "ControlPanel\\International";

struct Default {
    const char* name;
    const char* value;
};
// The getters and StoreLocaleSettings pick these entries by position (0 language, 1 short date, 2
// time), so reordering them would mix up the settings.
constexpr Default kDefaults[] = {
    {"Language", "English"},
    {"ShortDate", "M/d/yyyy"},
    {"TimeFormat", "h:mm:ss tt"},
};

// Counted in bytes and inclusive: 80 pass, 81 are refused, and a UTF-8 umlaut takes two.
constexpr size_t kPictureLimit = 80;

struct Language {
    LanguageSettings settings;
    AnswerTexts answers;
};
// The first entry also supplies the answers for a language not listed here, so English has to stay
// in front.
constexpr Language kLanguages[] = {
    {{"English", "M/d/yyyy", "h:mm:ss tt"}, {"Yes", "No", "OK"}},
    {{"German", "dd.MM.yyyy", "HH:mm:ss"}, {"Ja", "Nein", "OK"}},
};

// The pointer leads into the static table, so it stays valid and is never freed; null means the
// name is not listed.
const Language* LanguageNamed(std::string_view name) {
    for (const Language& language : kLanguages) {
        if (EqualsIgnoringCase(language.settings.name, name)) return &language;
    }
    return nullptr;
}

struct Names {
    std::array<const char*, 12> months;
    std::array<const char*, 12> monthAbbreviations;
    std::array<const char*, 7> days;  // from Sunday
    std::array<const char*, 7> dayAbbreviations;
};

constexpr Names kEnglish = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
};

// Umlauts are spelled as UTF-8 bytes. A hex escape runs on through every hex digit after it; here
// the "r" ends it, but a following letter from a to f would need a split literal.
constexpr Names kGerman = {
    {"Januar", "Februar", "M\xC3\xA4rz", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"},
    {"Jan", "Feb", "M\xC3\xA4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
};

// Opens and closes the key on each call, so a changed setting takes effect at the next read. A
// value stored as an empty string counts as missing and gives the fallback.
std::string Setting(std::string_view name, std::string_view fallback) {
    HKEY key = 0;
    if (RegOpenKey(HKEY_CURRENT_USER, kSettingsKey, &key) != kErrorSuccess) {
        return std::string(fallback);
    }
    std::string value;
    RegResult result = RegReadString(key, name, &value);
    RegCloseKey(key);
    return result == kErrorSuccess && !value.empty() ? value : std::string(fallback);
}

const Names& NamesForUser() {
    return UserLanguageName() == "German" ? kGerman : kEnglish;
}

// 0 = Sunday; computed from the date, since callers may leave the field unset.
int DayOfWeekOf(const SYSTEMTIME& t) {
    return DayOfWeek(DaysFromCivil(t.year, t.month, t.day));
}

// Pads with zeros but never cuts: 7 with two digits gives "07", 12 with one digit gives "12".
std::string Number(int value, int minimumDigits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", minimumDigits, value);
    return text;
}

// The language is looked up only when a picture asks for a name.
std::string DateElement(const SYSTEMTIME& t, char letter, size_t run, const Names** cached) {
    // `cached` belongs to the Format call, so a picture with both a day name and a month name
    // reads the registry once and stays in one language. A picture such as "M/d/yyyy" needs no
    // names and skips the lookup.
    if (run >= 3 && letter != 'y' && *cached == nullptr) *cached = &NamesForUser();
    // English only fills the reference here when the element is numeric and the names go unused.
    const Names& names = *cached ? **cached : kEnglish;
    switch (letter) {
        case 'd':
            if (run <= 2) return Number(t.day, static_cast<int>(run));
            return run == 3 ? names.dayAbbreviations[DayOfWeekOf(t)] : names.days[DayOfWeekOf(t)];
        case 'M':
            if (run <= 2) return Number(t.month, static_cast<int>(run));
            // The table starts at 0 and months at 1, so this relies on the IsValidDate check
            // FormatDate makes first. Four or more letters give the full name.
            return run == 3 ? names.monthAbbreviations[t.month - 1] : names.months[t.month - 1];
        default:  // 'y'
            // For 2005, "y" gives "5" and "yy" gives "05"; three or more letters give "2005".
            if (run <= 2) return Number(t.year % 100, static_cast<int>(run));
            return Number(t.year, 4);
    }
}

std::string TimeElement(const SYSTEMTIME& t, char letter, size_t run) {
    // Runs longer than two still give two digits, so "hhh" formats like "hh".
    int digits = run >= 2 ? 2 : 1;
    switch (letter) {
        case 'h':
            // The 12-hour clock has no 0: hour 0 gives 12, 12 stays 12 and 13 gives 1.
            return Number(t.hour % 12 == 0 ? 12 : t.hour % 12, digits);
        case 'H':
            return Number(t.hour, digits);
        case 'm':
            return Number(t.minute, digits);
        case 's':
            return Number(t.second, digits);
        default: {  // 't'
            std::string designator = t.hour < 12 ? "AM" : "PM";
            return run == 1 ? designator.substr(0, 1) : designator;
        }
    }
}

enum class Family { Date, Time };

// Letter case matters: "M" is the month in a date picture, "m" the minute in a time picture.
bool IsElement(char c, Family family) {
    if (family == Family::Date) return c == 'd' || c == 'M' || c == 'y';
    return c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
}

// Walks the picture: runs of one element letter are replaced, text in single quotes is copied
// without them ("''" is a quote), everything else (including the other family's letters) is
// copied as it stands.
std::string Format(const SYSTEMTIME& t, std::string_view picture, Family family) {
    std::string out;
    const Names* names = nullptr;
    size_t i = 0;
    while (i < picture.size()) {
        char c = picture[i];
        if (c == '\'') {
            ++i;
            // A doubled quote outside quoted text is one literal quote and does not open a quoted
            // section.
            if (i < picture.size() && picture[i] == '\'') {
                out += '\'';
                ++i;
                continue;
            }
            while (i < picture.size()) {
                // The doubled quote has to be tested before the closing one, or the first of the
                // pair would end the section. With "h 'o''clock'", three in the afternoon gives "3
                // o'clock". When no closing quote follows, the rest of the picture is copied
                // literally.
                if (picture[i] == '\'' && i + 1 < picture.size() && picture[i + 1] == '\'') {
                    out += '\'';
                    i += 2;
                } else if (picture[i] == '\'') {
                    ++i;
                    break;
                } else {
                    out += picture[i++];
                }
            }
            continue;
        }
        if (!IsElement(c, family)) {
            out += c;
            ++i;
            continue;
        }
        // A run ends at the first different character, so "ddMM" is two elements. For 5 March
        // 2004, "dd.MM.yyyy" gives "05.03.2004".
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) ++run;
        out += family == Family::Date ? DateElement(t, c, run, &names) : TimeElement(t, c, run);
        i += run;
    }
    return out;
}

}  // namespace

std::string UserLanguageName() {
    return Setting(kDefaults[0].name, kDefaults[0].value);
}

std::string ShortDatePicture() {
    return Setting(kDefaults[1].name, kDefaults[1].value);
}

std::string TimePicture() {
    return Setting(kDefaults[2].name, kDefaults[2].value);
}

// `settings` is left untouched when the language is not known.
bool FindLanguage(std::string_view name, LanguageSettings* settings) {
    const Language* language = LanguageNamed(name);
    if (language != nullptr) *settings = language->settings;
    return language != nullptr;
}

std::string KnownLanguageNames() {
    std::string names;
    for (const Language& language : kLanguages)
        names += (names.empty() ? "" : ", ") + std::string(language.settings.name);
    return names;
}

std::string PictureRefusal(std::string_view picture) {
    if (picture.empty()) return "a picture cannot be empty";
    if (picture.size() > kPictureLimit)
        return "a picture has at most " + std::to_string(kPictureLimit) + " characters";
    // Read as unsigned, since with a signed char the UTF-8 bytes from 0x80 up would be negative
    // and be refused as control characters.
    for (unsigned char c : picture) {
        if (c < 0x20 || c == 0x7F) return "a picture cannot hold control characters";
    }
    return "";
}

bool StoreLocaleSettings(std::string_view language, std::string_view shortDate,
                         std::string_view timePicture) {
    HKEY key = 0;
    if (RegCreateKey(HKEY_CURRENT_USER, kSettingsKey, &key) != kErrorSuccess) return false;
    // Stops at the first write that fails; values written before it stay stored.
    const bool ok = RegWriteString(key, kDefaults[0].name, language) == kErrorSuccess &&
                    RegWriteString(key, kDefaults[1].name, shortDate) == kErrorSuccess &&
                    RegWriteString(key, kDefaults[2].name, timePicture) == kErrorSuccess;
    RegCloseKey(key);
    return ok;
}

AnswerTexts UserAnswerTexts() {
    const Language* language = LanguageNamed(UserLanguageName());
    return language != nullptr ? language->answers : kLanguages[0].answers;
}

bool StoreDefaultLocaleSettings() {
    HKEY key = 0;
    if (RegCreateKey(HKEY_CURRENT_USER, kSettingsKey, &key) != kErrorSuccess) return false;
    bool ok = true;
    for (const Default& setting : kDefaults) {
        std::string present;
        // Any value that can be read is kept, even an empty one, so the user's choices survive a
        // repeated call.
        if (RegReadString(key, setting.name, &present) == kErrorSuccess) continue;
        // The write stands before `ok` so that one failure does not keep the remaining settings
        // from being written.
        ok = RegWriteString(key, setting.name, setting.value) == kErrorSuccess && ok;
    }
    RegCloseKey(key);
    return ok;
}

// An invalid date gives an empty string, which also keeps DateElement's table lookups in range.
std::string FormatDate(const SYSTEMTIME& time, std::string_view picture) {
    if (!IsValidDate(time)) return std::string();
    return Format(time, picture, Family::Date);
}

// Only the time of day is checked, so the date fields may be unset.
std::string FormatTime(const SYSTEMTIME& time, std::string_view picture) {
    if (!IsValidTimeOfDay(time)) return std::string();
    return Format(time, picture, Family::Time);
}

}  // namespace handset
