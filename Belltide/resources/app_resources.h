// Resource ids and command ids of the application window and the help viewer.
#pragma once

#include <cstdint>

#include "platform/ui/resources.h"

namespace belltide {

inline constexpr int kClassIconId = 100;
inline constexpr int kMainMenuId = 102;
inline constexpr int kHelpDialogId = 107;
inline constexpr int kHelpMenuId = 129;

// Commands of the main window's soft keys and of the list control.
inline constexpr uint16_t kCmdToggle = 0x8003;
inline constexpr uint16_t kCmdExit = 0x800C;
inline constexpr uint16_t kCmdAbout = 0x800D;
inline constexpr uint16_t kCmdHelp = 0x800E;
inline constexpr uint16_t kCmdNew = 0x8011;
inline constexpr uint16_t kCmdDelete = 0x8012;
inline constexpr uint16_t kCmdEdit = 0x8013;
inline constexpr uint16_t kCmdRefreshMenu = 0x8014;

inline constexpr uint16_t kHelpOkCommand = 1;

// The key colour of every picture: pixels of this colour are not drawn.
inline constexpr handset::COLORREF kTransparentColour = handset::RGB(111, 254, 12);

// Adds the tables above to the program's resources (once; later calls only answer).
bool RegisterAppResources();

}  // namespace belltide
