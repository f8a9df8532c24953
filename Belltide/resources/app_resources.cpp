// The application's own resources: the main window's soft-key menu, the help dialog and its
// soft key, and the pictures. Captions here are placeholders; the program replaces every one
// with its localized text at run time.
#include "Belltide/resources/app_resources.h"

#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace belltide {
namespace {

using handset::DialogTemplate;
using handset::MenuItemTemplate;
using handset::MenuTemplate;

// Menu 102 is the main window's soft-key bar itself: the first item is the left soft key, the
// second the right one, which opens its popup. The phone keeps a separate bar description
// naming these two buttons; on this handset the menu's own shape carries it.
MenuTemplate MainMenu() {
    MenuTemplate menu;
    menu.id = kMainMenuId;
    MenuItemTemplate newKey{"New", kCmdNew, 0, {}};
    MenuItemTemplate menuKey{"Menu", 0, handset::MF_POPUP, {}};
    menuKey.popup = {
        {"Delete", kCmdDelete, handset::MF_GRAYED, {}},
        {"Activate/Disable", kCmdToggle, 0, {}},
        {"", 0, handset::MF_SEPARATOR, {}},
        {"About", kCmdAbout, 0, {}},
        {"Help", kCmdHelp, 0, {}},
        {"Exit", kCmdExit, 0, {}},
    };
    menu.items = {newKey, menuKey};
    return menu;
}

MenuTemplate HelpMenu() {
    MenuTemplate menu;
    menu.id = kHelpMenuId;
    menu.items = {{"Ok", kHelpOkCommand, 0, {}}};
    return menu;
}

DialogTemplate HelpDialog() {
    DialogTemplate dialog;
    dialog.id = kHelpDialogId;
    dialog.style = handset::WS_POPUP | handset::WS_CAPTION;
    dialog.cx = 113;
    dialog.cy = 137;
    dialog.title = "Dialog";
    dialog.fontName = "MS Shell Dlg";
    dialog.pointSize = 8;
    return dialog;
}

handset::ResourceTable Table() {
    handset::ResourceTable table;
    table.menus = {MainMenu(), HelpMenu()};
    table.dialogs = {HelpDialog()};
    // The profile pictures, 28 x 28, drawn with the transparent key colour (list control).
    table.bitmaps = {
        {128, "bitmap_128.bmp"}, {130, "bitmap_130.bmp"}, {131, "bitmap_131.bmp"},
        {132, "bitmap_132.bmp"}, {133, "bitmap_133.bmp"}, {134, "bitmap_134.bmp"},
        {135, "bitmap_135.bmp"}, {136, "bitmap_136.bmp"}, {137, "bitmap_137.bmp"},
        {138, "bitmap_138.bmp"}, {139, "bitmap_139.bmp"}, {140, "bitmap_140.bmp"},
    };
    table.icons = {{kClassIconId, "icon_100.bmp", kTransparentColour}};
    return table;
}

}  // namespace

bool RegisterAppResources() {
    // Once per process: a second call (tests start the frame more than once) finds the ids
    // taken, which is what we want.
    static const bool registered = handset::RegisterResources(Table());
    return registered;
}

}  // namespace belltide
