// Menus: items with command ids, popups, separators, grayed and checked states. Menus are
// data; the smartphone shell draws them (soft-key bar, popup menus).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/ui_types.h"

namespace handset {

inline constexpr uint32_t MF_STRING = 0x0000;
inline constexpr uint32_t MF_ENABLED = 0x0000;
inline constexpr uint32_t MF_GRAYED = 0x0001;
inline constexpr uint32_t MF_DISABLED = 0x0002;
inline constexpr uint32_t MF_UNCHECKED = 0x0000;
inline constexpr uint32_t MF_CHECKED = 0x0008;
inline constexpr uint32_t MF_POPUP = 0x0010;
inline constexpr uint32_t MF_BYCOMMAND = 0x0000;  // the item is a command id (popups searched)
inline constexpr uint32_t MF_BYPOSITION = 0x0400;
inline constexpr uint32_t MF_SEPARATOR = 0x0800;
inline constexpr uint32_t kMenuFailed = 0xFFFFFFFF;

HMENU CreateMenu();
HMENU CreatePopupMenu();
bool DestroyMenu(HMENU menu);  // with its popups
bool IsMenu(HMENU menu);
// idOrPopup is a command id, or an HMENU cast to uintptr_t with MF_POPUP (the menu takes it).
bool AppendMenu(HMENU menu, uint32_t flags, uintptr_t idOrPopup, const char* text);
int GetMenuItemCount(HMENU menu);                  // -1 for an invalid menu
uint32_t GetMenuItemID(HMENU menu, int position);  // kMenuFailed for a popup or separator
HMENU GetSubMenu(HMENU menu, int position);
// Returns the item's previous MF_GRAYED | MF_DISABLED bits, kMenuFailed when not found.
uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags);
uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags);  // MF_* bits
std::string GetMenuString(HMENU menu, uint32_t item, uint32_t flags);
bool SetMenuItemText(HMENU menu, uint32_t item, uint32_t flags, const char* text);

// The window that shows the menu (a soft-key bar): it is invalidated whenever an item of the
// menu or of one of its popups changes its text or state, or items come or go. None stops it.
bool SetMenuWatcher(HMENU menu, HWND window);

// The menu (or popup) that holds a command id, and its position there; popups are searched.
bool FindMenuCommand(HMENU menu, uint32_t commandId, HMENU* owner, int* position);

}  // namespace handset
