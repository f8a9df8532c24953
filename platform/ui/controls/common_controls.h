// Registers the common control classes a program asks for: the list view, the up-down
// control and the date-and-time picker, with the basic controls (static, button, list box)
// they sit beside in forms.
#pragma once

#include <cstdint>

namespace handset {

inline constexpr uint32_t ICC_LISTVIEW_CLASSES = 0x0001;
inline constexpr uint32_t ICC_UPDOWN_CLASS = 0x0010;
inline constexpr uint32_t ICC_DATE_CLASSES = 0x0100;
inline constexpr uint32_t ICC_STANDARD_CLASSES = 0x4000;  // static, button, list box

struct INITCOMMONCONTROLSEX {
    uint32_t dwSize = sizeof(INITCOMMONCONTROLSEX);
    uint32_t dwICC = 0;
};

// False when a requested class cannot be registered. The basic classes are always registered.
bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* request);
// Every class of this folder.
bool RegisterAllControlClasses();

}  // namespace handset
