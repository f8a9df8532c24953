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
bool StoreDefaultLocaleSettings();

// Formats by picture: d dd M MM MMM yyyy (yy) h hh H HH m mm s ss tt (t), text in single
// quotes taken literally, any other character copied.
std::string FormatDate(const SYSTEMTIME& time, std::string_view picture);
std::string FormatTime(const SYSTEMTIME& time, std::string_view picture);

}  // namespace handset
