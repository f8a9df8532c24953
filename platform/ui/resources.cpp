// The program's resources: registered tables, embedded files, lookups and dialog units.
#include "platform/ui/resources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/ui/menu.h"
#include "platform/ui/ui_internal.h"

namespace handset {

struct ResourceModule {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, MenuTemplate> menus;
    std::map<int, BitmapTemplate> bitmaps;
    std::map<int, IconTemplate> icons;
};

namespace {

// The static sits inside the function so that it is built on first use. A static ResourceRegistrar
// in another source file can then register before main, whatever the order of static construction.
ResourceModule& Program() {
    static ResourceModule module;
    return module;
}

// The map keeps the caller's pointer and not a copy, so a registered EmbeddedFile must outlive
// every lookup. The std::less<> comparator lets find take a string_view without building a
// std::string.
std::map<std::string, const EmbeddedFile*, std::less<>>& EmbeddedFiles() {
    static std::map<std::string, const EmbeddedFile*, std::less<>> files;
    return files;
}

// Looks for clashes both with what is registered and inside the new table itself. An entry always
// matches itself, so a count of 1 is normal and 2 means the id is repeated.
template <typename T>
bool IdsFree(const std::vector<T>& entries, const std::map<int, T>& existing) {
    for (const T& entry : entries) {
        if (existing.count(entry.id)) return false;
        auto same = [&](const T& other) { return other.id == entry.id; };
        if (std::count_if(entries.begin(), entries.end(), same) > 1) return false;
    }
    return true;
}

// emplace would silently keep an older entry with the same id, so run IdsFree first. The copy is
// shallow for text: titles, captions and file names stay pointers into the program's tables.
template <typename T>
void AddAll(const std::vector<T>& entries, std::map<int, T>* into) {
    for (const T& entry : entries) into->emplace(entry.id, entry);
}

const ResourceModule& ModuleOf(HINSTANCE instance) {
    return instance ? *instance : Program();
}

void AppendItems(HMENU menu, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& item : items) {
        // Only the state bits go through; the kind of item is decided by the branches below.
        uint32_t state = item.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
        if (item.flags & MF_SEPARATOR) {
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        } else if ((item.flags & MF_POPUP) || !item.popup.empty()) {
            // Nested entries are enough to make a popup, even without MF_POPUP. With the flag and
            // no entries, the submenu is empty.
            HMENU popup = CreatePopupMenu();
            AppendItems(popup, item.popup);
            // AppendMenu takes the submenu's handle in the place of the command id, so item.id is
            // not used here.
            AppendMenu(menu, MF_POPUP | state, reinterpret_cast<uintptr_t>(popup), item.text);
        } else {
            AppendMenu(menu, MF_STRING | state, item.id, item.text);
        }
    }
}

HBITMAP BitmapFromFile(const char* name) {
    const EmbeddedFile* file = FindEmbeddedFile(name ? name : "");
    return file ? LoadBitmapFromBmp(file->data, file->size) : nullptr;
}

}  // namespace

HINSTANCE ProgramInstance() {
    return &Program();
}

bool RegisterResources(const ResourceTable& table) {
    ResourceModule& module = Program();
    // Ids need to be unique only within one kind: a dialog and a menu may share a number. All four
    // lists are checked before the first is added, which is what makes a refusal leave the maps
    // untouched.
    if (!IdsFree(table.dialogs, module.dialogs) || !IdsFree(table.menus, module.menus) ||
        !IdsFree(table.bitmaps, module.bitmaps) || !IdsFree(table.icons, module.icons)) {
        SetLastError(kErrorAlreadyExists);
        return false;
    }
    AddAll(table.dialogs, &module.dialogs);
    AddAll(table.menus, &module.menus);
    AddAll(table.bitmaps, &module.bitmaps);
    AddAll(table.icons, &module.icons);
    return true;
}

ResourceRegistrar::ResourceRegistrar(const ResourceTable& table) {
    // The result is dropped here; call RegisterResources directly where a clash of ids must be
    // noticed.
    RegisterResources(table);
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, int id) {
    const auto& dialogs = ModuleOf(instance).dialogs;
    auto it = dialogs.find(id);
    // The pointer stays good while more tables are registered, because std::map does not move its
    // nodes on insertion.
    return it == dialogs.end() ? nullptr : &it->second;
}

const MenuTemplate* FindMenuTemplate(HINSTANCE instance, int id) {
    const auto& menus = ModuleOf(instance).menus;
    auto it = menus.find(id);
    return it == menus.end() ? nullptr : &it->second;
}

HMENU CreateMenuFromTemplate(const MenuTemplate& menu) {
    HMENU created = CreateMenu();
    AppendItems(created, menu.items);
    return created;
}

HMENU LoadMenu(HINSTANCE instance, int id) {
    const MenuTemplate* menu = FindMenuTemplate(instance, id);
    return menu ? CreateMenuFromTemplate(*menu) : nullptr;
}

HBITMAP LoadBitmap(HINSTANCE instance, int id) {
    const auto& bitmaps = ModuleOf(instance).bitmaps;
    auto it = bitmaps.find(id);
    // Null can mean an unknown id or a file name that was never embedded.
    return it == bitmaps.end() ? nullptr : BitmapFromFile(it->second.file);
}

HICON LoadIcon(HINSTANCE instance, int id) {
    const auto& icons = ModuleOf(instance).icons;
    auto it = icons.find(id);
    if (it == icons.end()) return nullptr;
    HBITMAP bitmap = BitmapFromFile(it->second.file);
    return bitmap ? CreateIconFromBitmap(bitmap, it->second.transparent) : nullptr;
}

void RegisterEmbeddedFile(const EmbeddedFile* file) {
    // A later file with the same name replaces the earlier one.
    if (file && file->name) EmbeddedFiles()[file->name] = file;
}

const EmbeddedFile* FindEmbeddedFile(std::string_view name) {
    auto& files = EmbeddedFiles();
    auto it = files.find(name);
    return it == files.end() ? nullptr : it->second;
}

// The height is negative to ask for an em height, and the 36 rounds to the nearest pixel: 8 points
// at 96 dpi give (768 + 36) / 72 = 11, so -11. On false, the record is left as it was.
bool DialogFontRecord(const char* fontName, int pointSize, LOGFONT* out) {
    if (!out || pointSize <= 0) return false;
    *out = LOGFONT{};
    // A point size is an em height at the screen's resolution.
    out->height = -((pointSize * GetDeviceCaps(nullptr, LOGPIXELSY) + 36) / 72);
    out->weight = FW_NORMAL;
    // Copying at most LF_FACESIZE - 1 characters leaves the last one as the reset above set it, so
    // a long name is cut and still terminated.
    std::strncpy(out->faceName, fontName ? fontName : "", LF_FACESIZE - 1);
    return true;
}

SIZE DialogBaseUnits(const char* fontName, int pointSize) {
    LOGFONT record;
    HFONT font =
        DialogFontRecord(fontName, pointSize, &record) ? CreateFontIndirect(&record) : nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    // Without a font of its own the device context is measured with the one it already has.
    HFONT previous = font ? SelectObject(dc, font) : nullptr;
    SIZE letters{};
    GetTextExtentPoint32(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &letters);
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    // The font has to be out of the device context before it is deleted below.
    if (previous) SelectObject(dc, previous);
    DeleteDC(dc);
    if (font) DeleteObject(font);
    // The sample has 52 letters, so this is the average width rounded to nearest: 338 pixels give
    // 13, then 14 / 2 = 7.
    return SIZE{(letters.cx / 26 + 1) / 2, metrics.height};
}

// Edges are converted, not sizes, so controls that touch in units also touch in pixels. A width
// can therefore vary by a pixel: with base.cx 6, units 5 to 10 become 7 to 15, which is 8 wide,
// while 5 units alone give 7.
RECT DialogUnitsToPixels(const RECT& units, SIZE base) {
    auto x = [&](int32_t v) { return v * base.cx / 4; };
    auto y = [&](int32_t v) { return v * base.cy / 8; };
    return RECT{x(units.left), y(units.top), x(units.right), y(units.bottom)};
}

}  // namespace handset
