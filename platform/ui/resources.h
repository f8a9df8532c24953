// Resources compiled into a program and looked up by numeric id: dialog templates in dialog
// units, menus, bitmaps and icons.
//
// A program declares them as C++ tables and registers the tables at start-up (or with a
// static ResourceRegistrar). Bitmap and icon files are embedded with the CMake function
// belltide_embed_files(target FILES a.bmp ...), which registers each file under its file
// name; a table names the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/ui_types.h"

namespace handset {

struct DialogItemTemplate {
    const char* className = "";
    const char* text = "";
    uint32_t style = 0;  // WS_CHILD and WS_VISIBLE are implied unless the item says otherwise
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    uint16_t id = 0;
};

struct DialogTemplate {
    uint16_t id = 0;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    const char* title = "";
    const char* fontName = "MS Shell Dlg";
    uint16_t pointSize = 8;
    std::vector<DialogItemTemplate> items;
};

struct MenuItemTemplate {
    const char* text = "";
    uint16_t id = 0;     // command id; 0 for a popup or a separator
    uint32_t flags = 0;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED
    std::vector<MenuItemTemplate> popup;
};

struct MenuTemplate {
    uint16_t id = 0;
    std::vector<MenuItemTemplate> items;
};

struct BitmapTemplate {
    uint16_t id = 0;
    const char* file = "";  // name of an embedded BMP file ("profile_normal.bmp")
};

struct IconTemplate {
    uint16_t id = 0;
    const char* file = "";  // an embedded BMP file
    COLORREF transparent = 0;
};

struct ResourceTable {
    std::vector<DialogTemplate> dialogs;
    std::vector<MenuTemplate> menus;
    std::vector<BitmapTemplate> bitmaps;
    std::vector<IconTemplate> icons;
};

// The running program's resources (the instance handle a program entry receives).
HINSTANCE ProgramInstance();
// Adds a table to the program's resources; false when an id is already taken (nothing added).
bool RegisterResources(const ResourceTable& table);
struct ResourceRegistrar {
    explicit ResourceRegistrar(const ResourceTable& table);
};

// Lookups; none when the id is unknown. A null instance means the program's.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id);
const MenuTemplate* FindMenuTemplate(HINSTANCE instance, int id);
HMENU LoadMenu(HINSTANCE instance, int id);      // a new menu; DestroyMenu it
HBITMAP LoadBitmap(HINSTANCE instance, int id);  // a new bitmap; DeleteObject it
HICON LoadIcon(HINSTANCE instance, int id);      // a new icon; DestroyIcon it
HMENU CreateMenuFromTemplate(const MenuTemplate& menu);

// Embedded files.
struct EmbeddedFile {
    const char* name;
    const uint8_t* data;
    size_t size;
};
void RegisterEmbeddedFile(const EmbeddedFile* file);
const EmbeddedFile* FindEmbeddedFile(std::string_view name);

// Dialog units: a dialog's font gives its base units (average character width, character
// height); x pixels = units * base.cx / 4, y pixels = units * base.cy / 8.
SIZE DialogBaseUnits(const char* fontName, int pointSize);
RECT DialogUnitsToPixels(const RECT& units, SIZE baseUnits);
// The font a dialog template asks for, as a font record (point size at the screen's dpi).
bool DialogFontRecord(const char* fontName, int pointSize, LOGFONT* out);

}  // namespace handset
