// Buttons ("button"): the automatic check box the forms use, plus plain check boxes and push
// buttons. The action key (or space) presses the focused button.
#pragma once

#include <cstdint>

namespace handset {

inline constexpr const char* WC_BUTTON = "button";
inline constexpr uint32_t BS_PUSHBUTTON = 0x0000;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
inline constexpr uint32_t BS_CHECKBOX = 0x0002;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
inline constexpr uint32_t BS_TYPEMASK = 0x000F;

inline constexpr uint32_t BM_GETCHECK = 0x00F0;
inline constexpr uint32_t BM_SETCHECK = 0x00F1;  // wParam: BST_*
inline constexpr uint32_t BM_CLICK = 0x00F5;
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

inline constexpr uint16_t BN_CLICKED = 0;

bool RegisterButtonClass();

}  // namespace handset
