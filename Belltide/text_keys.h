// Every key the application looks up in its text table. Code names a text by these constants
// only, so the list below is complete by construction and the delivered "local.dat" can be
// checked against it.
#pragma once

#include <array>
#include <string_view>

namespace belltide::keys {

// Application
inline constexpr std::string_view kAppName = "APP_NAME";
inline constexpr std::string_view kHelpFile = "HELP_FILE";
// Main window and list
inline constexpr std::string_view kBtnNew = "BTN_NEW";
inline constexpr std::string_view kBtnMenu = "BTN_MENU";
inline constexpr std::string_view kMenuDelete = "MENU_DELETE";
inline constexpr std::string_view kMenuDisable = "MENU_DISABLE";
inline constexpr std::string_view kMenuActivate = "MENU_ACTIVATE";
inline constexpr std::string_view kMenuAbout = "MENU_ABOUT";
inline constexpr std::string_view kMenuHelp = "MENU_HELP";
inline constexpr std::string_view kMenuExit = "MENU_EXIT";
inline constexpr std::string_view kMsgConfirmDelete = "MSG_CONFIRM_DELETE";
inline constexpr std::string_view kMsgNoEngine = "MSG_NO_ENGINE";
inline constexpr std::string_view kMsgAbout = "MSG_ABOUT";
inline constexpr std::string_view kMsgSaveFailed = "MSG_SAVE_FAILED";  // a change not saved
// "storage.dat" is there but cannot be read: kept as it is, nothing saved over it
inline constexpr std::string_view kMsgScheduleUnreadable = "MSG_SCHEDULE_UNREADABLE";
// the engine could not arm the schedule: what was armed before stands
inline constexpr std::string_view kMsgNotArmed = "MSG_NOT_ARMED";
inline constexpr std::string_view kHintMainScreen = "HINT_MAINSCREEN";
// Help viewer
inline constexpr std::string_view kDlgHelpHeaderText = "DLG_HELP_HEADERTEXT";
inline constexpr std::string_view kBtnOk = "BTN_OK";
// Entry editor
inline constexpr std::string_view kDlgHeaderText = "DLG_HEADERTEXT";
inline constexpr std::string_view kBtnDone = "BTN_DONE";
inline constexpr std::string_view kBtnCancel = "BTN_CANCEL";
inline constexpr std::string_view kDlgProfile = "DLG_PROFILE";
inline constexpr std::string_view kDlgOccurs = "DLG_OCCURS";
inline constexpr std::string_view kDlgDate = "DLG_DATE";
inline constexpr std::string_view kDlgTime = "DLG_TIME";
inline constexpr std::string_view kDlgDaysOfWeek = "DLG_DAYS_OF_WEEK";
inline constexpr std::string_view kDlgStatus = "DLG_STATUS";
inline constexpr std::string_view kDlgStatusOn = "DLG_STATUS_ON";
inline constexpr std::string_view kDlgStatusOff = "DLG_STATUS_OFF";
inline constexpr std::string_view kDlgOccursNext24h = "DLG_OCCURS_NEXT24H";
inline constexpr std::string_view kDlgOccursOnce = "DLG_OCCURS_ONCE";
inline constexpr std::string_view kDlgOccursWeekly = "DLG_OCCURS_WEEKLY";
// Day names, Monday first (editor check boxes, monthly descriptions)
inline constexpr std::array<std::string_view, 7> kDayNames = {
    "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY"};
// Entry texts: list prefixes and the day word of a date, Sunday first (day of week 0..6)
inline constexpr std::string_view kPrefixOff = "PREFIX_OFF";
inline constexpr std::string_view kPrefixOutdated = "PREFIX_OUTDATED";
inline constexpr std::array<std::string_view, 7> kMiddleDayNames = {
    "MIDDLE_SUNDAY",   "MIDDLE_MONDAY", "MIDDLE_TUESDAY", "MIDDLE_WEDNESDAY",
    "MIDDLE_THURSDAY", "MIDDLE_FRIDAY", "MIDDLE_SATURDAY"};
// Monthly rules in words
inline constexpr std::array<std::string_view, 4> kMonthlyLastDays = {
    "DLG_MONTHLY_LASTDAY", "DLG_MONTHLY_LASTDAY-1", "DLG_MONTHLY_LASTDAY-2",
    "DLG_MONTHLY_LASTDAY-3"};
inline constexpr std::string_view kMonthlyDays = "DLG_MONTHLY_DAYS";
inline constexpr std::string_view kMonthlyWorkday = "DLG_MONTHLY_WORKDAY";
inline constexpr std::string_view kMonthlyWeekend = "DLG_MONTHLY_WEEKEND";
// weekIndex 0..3, then the last week for any other value
inline constexpr std::array<std::string_view, 5> kMonthlyWeeks = {
    "DLG_MONTHLY_WEEK_FIRST", "DLG_MONTHLY_WEEK_SECOND", "DLG_MONTHLY_WEEK_THIRD",
    "DLG_MONTHLY_WEEK_FOURTH", "DLG_MONTHLY_WEEK_LAST"};

// All of the above, for checking a text file.
// clang-format off
inline constexpr auto kAllKeys = std::to_array<std::string_view>({
    kAppName, kHelpFile, kBtnNew, kBtnMenu, kMenuDelete, kMenuDisable, kMenuActivate,
    kMenuAbout, kMenuHelp, kMenuExit, kMsgConfirmDelete, kMsgNoEngine, kMsgAbout,
    kMsgSaveFailed, kMsgScheduleUnreadable, kMsgNotArmed, kHintMainScreen, kDlgHelpHeaderText,
    kBtnOk, kDlgHeaderText, kBtnDone,
    kBtnCancel, kDlgProfile, kDlgOccurs, kDlgDate, kDlgTime, kDlgDaysOfWeek, kDlgStatus,
    kDlgStatusOn, kDlgStatusOff, kDlgOccursNext24h, kDlgOccursOnce, kDlgOccursWeekly,
    kDayNames[0], kDayNames[1], kDayNames[2], kDayNames[3], kDayNames[4], kDayNames[5],
    kDayNames[6], kPrefixOff, kPrefixOutdated, kMiddleDayNames[0], kMiddleDayNames[1],
    kMiddleDayNames[2], kMiddleDayNames[3], kMiddleDayNames[4], kMiddleDayNames[5],
    kMiddleDayNames[6], kMonthlyLastDays[0], kMonthlyLastDays[1], kMonthlyLastDays[2],
    kMonthlyLastDays[3], kMonthlyDays, kMonthlyWorkday, kMonthlyWeekend, kMonthlyWeeks[0],
    kMonthlyWeeks[1], kMonthlyWeeks[2], kMonthlyWeeks[3], kMonthlyWeeks[4]});
// clang-format on

}  // namespace belltide::keys
