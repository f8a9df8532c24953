// Menus as data: items, popups, separators and their states.
#include "platform/ui/menu.h"

#include <memory>
#include <mutex>
#include <unordered_set>

#include "platform/ui/ui_internal.h"

namespace handset {

// An item is a command, a popup or a separator. Popups and separators keep id 0, so a search by
// command must skip them or it would match them for id 0.
struct MenuItem {
    std::string text;
    uint32_t id = 0;
    uint32_t state = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED
    bool separator = false;
    HMENU popup = nullptr;  // owned
};

// The holder link lets a change deep in a popup reach the window that shows the outermost menu. It
// stays null until the menu is appended to another one.
struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
    Menu* holder = nullptr;  // the menu this one is a popup of
    HWND watcher = nullptr;
};

namespace {

// Handles are plain pointers, so this set is what tells a live menu from a stale or made-up one.
std::unordered_set<Menu*>& LiveMenus() {
    static std::unordered_set<Menu*> menus;
    return menus;
}

// The handle is looked up by value and not dereferenced, so a destroyed menu can be asked about
// and gives null.
Menu* LiveMenu(HMENU menu) {
    return menu && LiveMenus().count(menu) ? menu : nullptr;
}

HMENU NewMenu(bool popup) {
    auto* menu = new Menu;
    menu->popup = popup;
    LiveMenus().insert(menu);
    return menu;
}

// Whoever shows the menu, or a menu it is a popup of, draws it again.
void Changed(Menu* menu) {
    // A change in a popup climbs through each holder, so a soft-key bar watching the top menu is
    // redrawn too.
    for (Menu* m = menu; m; m = m->holder) {
        if (m->watcher) InvalidateRect(m->watcher, nullptr, true);
    }
}

// The only flags kept in an item's state. Popup and separator are separate fields, and
// GetMenuState adds their bits back.
constexpr uint32_t kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;

// The item an address names: by position in this menu, or by command id anywhere below it.
MenuItem* FindItem(HMENU menu, uint32_t item, uint32_t flags, Menu** holder = nullptr) {
    Menu* m = LiveMenu(menu);
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (holder) *holder = m;
        // A position of -1 arrives here as 4294967295 and fails this bound like any other position
        // past the end.
        return item < m->items.size() ? &m->items[item] : nullptr;
    }
    HMENU owner = nullptr;
    int position = 0;
    if (!FindMenuCommand(menu, item, &owner, &position)) return nullptr;
    if (holder) *holder = owner;
    // The pointer goes into the owner's vector, so it holds only until an item is appended there
    // or the menu is destroyed.
    return &owner->items[size_t(position)];
}

}  // namespace

HMENU CreateMenu() {
    return NewMenu(false);
}
HMENU CreatePopupMenu() {
    return NewMenu(true);
}
bool IsMenu(HMENU menu) {
    return LiveMenu(menu) != nullptr;
}

bool DestroyMenu(HMENU menu) {
    Menu* m = LiveMenu(menu);
    if (!m) return false;
    // Popups go first, since the items about to be deleted hold the handles needed to reach them.
    for (MenuItem& item : m->items) {
        if (item.popup) DestroyMenu(item.popup);
    }
    LiveMenus().erase(m);
    delete m;
    return true;
}

// Nothing is added when the menu or the popup handle is not live, so a failed call leaves the menu
// as it was. A separator drops its text.
bool AppendMenu(HMENU menu, uint32_t flags, uintptr_t idOrPopup, const char* text) {
    Menu* m = LiveMenu(menu);
    if (!m) return false;
    MenuItem item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.text = (text && !item.separator) ? text : "";
    item.state = flags & kStateBits;
    if (flags & MF_POPUP) {
        item.popup = LiveMenu(reinterpret_cast<HMENU>(idOrPopup));
        if (!item.popup) return false;
        item.popup->holder = m;
    } else if (!item.separator) {
        item.id = uint32_t(idOrPopup);
    }
    m->items.push_back(std::move(item));
    Changed(m);
    return true;
}

int GetMenuItemCount(HMENU menu) {
    Menu* m = LiveMenu(menu);
    return m ? int(m->items.size()) : -1;
}

uint32_t GetMenuItemID(HMENU menu, int position) {
    MenuItem* item = FindItem(menu, uint32_t(position), MF_BYPOSITION);
    if (!item || item->popup || item->separator) return kMenuFailed;
    return item->id;
}

// Null stands both for a position past the end and for an item without a popup.
HMENU GetSubMenu(HMENU menu, int position) {
    MenuItem* item = FindItem(menu, uint32_t(position), MF_BYPOSITION);
    return item ? item->popup : nullptr;
}

// The flags do two jobs: they say how to look the item up and which state it gets. MF_ENABLED is
// 0, so enabling means passing neither bit: a checked, grayed item (9) becomes 8 and the call
// returns 1. The checked bit survives.
uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags) {
    Menu* holder = nullptr;
    MenuItem* found = FindItem(menu, item, flags, &holder);
    if (!found) return kMenuFailed;
    uint32_t previous = found->state & (MF_GRAYED | MF_DISABLED);
    uint32_t wanted = flags & (MF_GRAYED | MF_DISABLED);
    // An unchanged state causes no redraw, so callers may set it repeatedly at little cost.
    if (wanted == previous) return previous;
    found->state = (found->state & ~(MF_GRAYED | MF_DISABLED)) | wanted;
    Changed(holder);
    return previous;
}

uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags) {
    MenuItem* found = FindItem(menu, item, flags);
    if (!found) return kMenuFailed;
    // A checked popup gives 0x0008 | 0x0010 = 0x0018; a plain enabled command gives 0, which is
    // distinct from kMenuFailed.
    return found->state | (found->popup ? MF_POPUP : 0) | (found->separator ? MF_SEPARATOR : 0);
}

std::string GetMenuString(HMENU menu, uint32_t item, uint32_t flags) {
    MenuItem* found = FindItem(menu, item, flags);
    return found ? found->text : std::string();
}

// Null text counts as empty. Setting the same text succeeds without a redraw; a separator is
// refused.
bool SetMenuItemText(HMENU menu, uint32_t item, uint32_t flags, const char* text) {
    Menu* holder = nullptr;
    MenuItem* found = FindItem(menu, item, flags, &holder);
    if (!found || found->separator) return false;
    std::string wanted = text ? text : "";
    if (wanted == found->text) return true;
    found->text = std::move(wanted);
    Changed(holder);
    return true;
}

// A menu has one watcher, so a later call replaces the earlier window.
bool SetMenuWatcher(HMENU menu, HWND window) {
    Menu* m = LiveMenu(menu);
    if (!m) return false;
    m->watcher = window;
    return true;
}

// Looks through the menu's own items before any popup, so a command here wins over the same id
// further down. Either output may be null, and both stay untouched when nothing is found.
bool FindMenuCommand(HMENU menu, uint32_t commandId, HMENU* owner, int* position) {
    Menu* m = LiveMenu(menu);
    if (!m) return false;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& item = m->items[i];
        if (!item.popup && !item.separator && item.id == commandId) {
            if (owner) *owner = m;
            if (position) *position = int(i);
            return true;
        }
    }
    for (MenuItem& item : m->items) {
        if (item.popup && FindMenuCommand(item.popup, commandId, owner, position)) return true;
    }
    return false;
}

}  // namespace handset
