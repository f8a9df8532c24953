// The user's locale: language and the date and time pictures, from the handset's registry
// (HKEY_CURRENT_USER\ControlPanel\International), English (United States) by default.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/types.h"

namespace handset {

std::string UserLanguageName();  // English name of the user's language: "English", "German"
std::string ShortDatePicture();  // "M/d/yyyy" by default
std::string TimePicture();       // "h:mm:ss tt" by default

// Stores the English (United States) settings ("Language", "ShortDate", "TimeFormat") where
// none are set yet, as a new phone has them; `handset create` calls it. False when the
// registry cannot be written.
[[nodiscard]] bool StoreDefaultLocaleSettings();

// A language the handset knows the names and the usual pictures of.
struct LanguageSettings {
    const char* name;         // "English", "German"
    const char* shortDate;    // its usual short-date picture
    const char* timePicture;  // its usual time picture
};
// The language of that English name (letter case ignored); false for one the handset lacks.
[[nodiscard]] bool FindLanguage(std::string_view name, LanguageSettings* settings);
std::string KnownLanguageNames();  // "English, German"
// Why a picture cannot be stored ("" when it can): empty, too long, or with control characters.
std::string PictureRefusal(std::string_view picture);
// Makes the language and the pictures the user's. False when the registry cannot be written.
[[nodiscard]] bool StoreLocaleSettings(std::string_view language, std::string_view shortDate,
                                       std::string_view timePicture);

// The answers of message boxes in the user's language: "Yes" "No" "OK", "Ja" "Nein" "OK".
struct AnswerTexts {
    const char* yes;
    const char* no;
    const char* ok;
};
AnswerTexts UserAnswerTexts();

// Formats by picture: d dd M MM MMM yyyy (yy) h hh H HH m mm s ss tt (t), text in single
// quotes taken literally, any other character copied.
std::string FormatDate(const SYSTEMTIME& time, std::string_view picture);
std::string FormatTime(const SYSTEMTIME& time, std::string_view picture);

}  // namespace handset
