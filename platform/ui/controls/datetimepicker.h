// The date-and-time picker ("SysDateTimePick32"): one line showing a date or a time by a
// picture, edited field by field.
//
// Keys while focused: Left/Right choose the field; digits type into it (a value the calendar
// lacks, such as 31 April, is refused); the action key starts stepping, in which Up/Down move
// the field's value and the action key (keep) or back (restore) ends it. Every change of the
// value is told with DTN_DATETIMECHANGE. With DTS_SHOWNONE the picker may hold no valid value.
#pragma once

#include <cstdint>

#include "platform/kernel/types.h"
#include "platform/ui/window.h"

namespace handset {

inline constexpr const char* DATETIMEPICK_CLASS = "SysDateTimePick32";
inline constexpr uint32_t DTS_SHORTDATEFORMAT = 0x0000;
inline constexpr uint32_t DTS_UPDOWN = 0x0001;
inline constexpr uint32_t DTS_SHOWNONE = 0x0002;
inline constexpr uint32_t DTS_LONGDATEFORMAT = 0x0004;
inline constexpr uint32_t DTS_TIMEFORMAT = 0x0009;
inline constexpr uint32_t DTS_RIGHTALIGN = 0x0020;

inline constexpr uint32_t DTM_FIRST = 0x1000;
inline constexpr uint32_t DTM_GETSYSTEMTIME = DTM_FIRST + 1;  // lParam: SYSTEMTIME*; GDT_*
inline constexpr uint32_t DTM_SETSYSTEMTIME = DTM_FIRST + 2;  // wParam: GDT_*; lParam: value
inline constexpr uint32_t DTM_SETFORMAT = DTM_FIRST + 5;      // lParam: picture (UTF-8)

inline constexpr LRESULT GDT_ERROR = -1;
inline constexpr LRESULT GDT_VALID = 0;
inline constexpr LRESULT GDT_NONE = 1;

inline constexpr uint32_t DTN_DATETIMECHANGE = uint32_t(-759);  // NMDATETIMECHANGE

struct NMDATETIMECHANGE {
    NMHDR hdr;
    uint32_t dwFlags = GDT_VALID;  // GDT_VALID or GDT_NONE
    SYSTEMTIME st;
};

bool RegisterDateTimePickerClass();

}  // namespace handset
