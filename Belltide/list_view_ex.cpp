// The schedule list: creation, the rows and their order. Drawing and the two hooks live in
// list_view_ex_draw.cpp.
#include "Belltide/list_view_ex.h"

#include <cstring>

#include "Belltide/face_font.h"
#include "Belltide/profile_catalogue.h"
#include "common/helpers.h"
#include "common/storage_list.h"
#include "platform/ui/controls/listview.h"
#include "platform/ui/resources.h"

namespace belltide {
namespace {

using namespace handset;

constexpr const char* kListFace = "Segoe Condensed";

// Measures whichever font is selected into the device context, so select the font first. Gives 0
// when the metrics cannot be read.
int CharacterHeight(HDC dc) {
    TEXTMETRIC metrics;
    return GetTextMetrics(dc, &metrics) ? metrics.height : 0;
}

// LVM_SORTITEMS passes the rows' lParam values, which are the entry pointers InsertRow stored. The
// order itself comes from the list that owns the entries; a row without an entry or owner compares
// equal.
int CompareRows(LPARAM first, LPARAM second, LPARAM) {
    auto* a = reinterpret_cast<StorageItem*>(first);
    auto* b = reinterpret_cast<StorageItem*>(second);
    if (!a || !b || !a->owner()) return 0;
    return a->owner()->Compare(*a, *b);
}

}  // namespace

// The program's one list object, built on first use. Its window exists only between Create and
// Destroy.
ListViewEx& ScheduleList() {
    static ListViewEx control;
    return control;
}

bool ListViewEx::Create(HWND parent) {
    // A second call tears the first control down, so the parent is never hooked on top of its own
    // hook.
    if (list_) Destroy();
    parent_ = parent;
    refreshQueued_ = false;
    // A screen 240 pixels wide gives 1, one of exactly 176 gives 0.
    highResolution_ = GetSystemMetrics(SM_CXSCREEN) > 176 ? 1 : 0;
    lastWidth_ = lastHeight_ = 0;
    // The previous procedure is kept because Destroy has to put it back. Null means that the hook
    // was not installed.
    parentPrevProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(parent, GWL_WNDPROC, reinterpret_cast<intptr_t>(&ParentHook)));
    if (!parentPrevProc_) return false;
    SetProp(parent, kListViewExProp, this);
    if (!CreateTools() || !CreateListWindow()) {
        // Destroy checks each handle before using it, so it can undo a half-finished creation.
        Destroy();
        return false;
    }
    return true;
}

// Pens and fonts are made once here, so drawing a row creates nothing.
bool ListViewEx::CreateTools() {
    normalPen_ = CreatePen(PS_DASH, 1, GetSysColor(COLOR_WINDOWTEXT));
    selectedPen_ = CreatePen(PS_DASH, 1, GetSysColor(COLOR_HIGHLIGHTTEXT));
    HDC dc = GetDC(nullptr);
    if (!dc) return false;
    HFONT systemFont = reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    HFONT previous = SelectObject(dc, systemFont);
    int systemHeight = CharacterHeight(dc);
    // The multiplication comes first to keep the integer division exact enough: a system height of
    // 20 gives 16 here and 18 for the two fonts below.
    smallFont_ = CreateFaceFont(kListFace, FW_NORMAL, systemHeight * 8 / 10, false);
    italicFont_ = CreateFaceFont(kListFace, FW_NORMAL, systemHeight * 9 / 10, true);
    boldFont_ = CreateFaceFont(kListFace, FW_BOLD, systemHeight * 9 / 10, false);
    SelectObject(dc, boldFont_);
    // Room for two lines of bold text and 3 pixels more: a measured height of 18 gives rows of 39.
    rowHeight_ = 2 * CharacterHeight(dc) + 3;
    // The bold font must leave the device context before release, because a font that is still
    // selected cannot be deleted properly later.
    SelectObject(dc, systemFont);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    // Tested only after the context is released, so a missing pen or font does not leak it. Create
    // then frees the tools that were made.
    return normalPen_ && selectedPen_ && smallFont_ && italicFont_ && boldFont_;
}

bool ListViewEx::CreateListWindow() {
    RECT client;
    GetClientRect(parent_, &client);
    uint32_t style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                     LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER;
    list_ = CreateWindowEx(0, WC_LISTVIEW, "", style, 0, 0, client.right, client.bottom, parent_,
                           reinterpret_cast<HMENU>(uintptr_t(kListControlId)), ProgramInstance(),
                           nullptr);
    if (!list_) return false;
    LVCOLUMN column;
    column.mask = LVCF_FMT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.iSubItem = 0;
    if (SendMessage(list_, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column)) < 0)
        return false;
    // The single column spans the client area, so a row can be drawn across the full width.
    SetColumnWidth(client.right);
    SendMessage(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, kShellListStyle, kShellListStyle);
    listPrevProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(list_, GWL_WNDPROC, reinterpret_cast<intptr_t>(&ListHook)));
    if (!listPrevProc_) return false;
    SetProp(list_, kListViewExProp, this);
    return true;
}

// The window procedures are restored before the list is destroyed, so its last messages no longer
// reach the hook. IsWindow covers a window that has already gone. The tools go last, when nothing
// can draw with them, and the cleared handles make a second call harmless.
void ListViewEx::Destroy() {
    if (list_ && listPrevProc_ && IsWindow(list_))
        SetWindowLongPtr(list_, GWL_WNDPROC, reinterpret_cast<intptr_t>(listPrevProc_));
    if (parent_ && parentPrevProc_ && IsWindow(parent_)) {
        SetWindowLongPtr(parent_, GWL_WNDPROC, reinterpret_cast<intptr_t>(parentPrevProc_));
        RemoveProp(parent_, kListViewExProp);
    }
    if (list_) DestroyWindow(list_);
    list_ = parent_ = nullptr;
    listPrevProc_ = parentPrevProc_ = nullptr;
    ReleaseTools();
}

void ListViewEx::ReleaseTools() {
    for (HGDIOBJ* object :
         {reinterpret_cast<HGDIOBJ*>(&normalPen_), reinterpret_cast<HGDIOBJ*>(&selectedPen_),
          reinterpret_cast<HGDIOBJ*>(&smallFont_), reinterpret_cast<HGDIOBJ*>(&italicFont_),
          reinterpret_cast<HGDIOBJ*>(&boldFont_)}) {
        if (*object) DeleteObject(*object);
        *object = nullptr;
    }
    // Holds only the pictures that PictureOf loaded itself; handles belonging to the catalogue are
    // not deleted here.
    for (HBITMAP& picture : pictures_) {
        if (picture) DeleteObject(picture);
        picture = nullptr;
    }
}

int ListViewEx::ListClientHeight() const {
    RECT client;
    return GetClientRect(list_, &client) ? client.bottom : 0;
}

int ListViewEx::ListClientWidth() const {
    RECT client;
    return GetClientRect(list_, &client) ? client.right : 0;
}

void ListViewEx::SetColumnWidth(int width) {
    SendMessage(list_, LVM_SETCOLUMNWIDTH, 0, width);
}

void ListViewEx::FitColumnToClient() {
    SetColumnWidth(ListClientWidth());
}

// The row stores the pointer, not a copy, so the entry must outlive the row. When adding many
// rows, pass false for sort and call SortRows once, as FillList does.
bool ListViewEx::InsertRow(int index, StorageItem* entry, bool select, bool sort) {
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = reinterpret_cast<LPARAM>(entry);
    if (select) {
        item.mask |= LVIF_STATE;
        item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    }
    if (SendMessage(list_, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)) < 0) return false;
    // Once the rows are taller than the client area a scroll bar takes some of its width, and the
    // column has to shrink to match. With rows of 39 in a height of 180, four rows (156) fit and
    // the fifth (195) triggers this.
    if (RowCount() * rowHeight_ > ListClientHeight()) FitColumnToClient();
    if (sort) SortRows();
    return true;
}

bool ListViewEx::DeleteRow(int index) {
    int selected = SelectedRow();
    bool deleted = SendMessage(list_, LVM_DELETEITEM, WPARAM(index), 0) != 0;
    // When the remaining rows fit again the scroll bar goes, and the column takes back its width.
    if (deleted && RowCount() * rowHeight_ <= ListClientHeight()) FitColumnToClient();
    // Keeps the selection at the same index, or moves it up if the last row went: deleting row 3
    // of four leaves three rows, so 3 becomes 2. Deleting the only row gives -1 and selects
    // nothing.
    if (selected == RowCount()) --selected;
    if (selected >= 0) SelectRow(selected, true);
    return deleted;
}

// Call this before the entries are freed, as ReloadChangedSchedule does before it replaces the
// schedule; the rows would otherwise keep pointers to them.
void ListViewEx::DeleteAllRows() {
    SendMessage(list_, LVM_DELETEALLITEMS, 0, 0);
    FitColumnToClient();
}

bool ListViewEx::SelectRow(int index, bool scroll) {
    LVITEM item;
    // The mask names the bits to change; both are set, so the row is selected and also has the
    // focus.
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    bool done =
        SendMessage(list_, LVM_SETITEMSTATE, WPARAM(index), reinterpret_cast<LPARAM>(&item)) != 0;
    if (done && scroll) SendMessage(list_, LVM_ENSUREVISIBLE, WPARAM(index), 0);
    return done;
}

int ListViewEx::SelectedRow() const {
    if (!list_) return -1;
    // Starting from -1 searches from the first row. The answer is -1 when no row is selected.
    return int(SendMessage(list_, LVM_GETNEXTITEM, WPARAM(intptr_t(-1)), LVNI_SELECTED));
}

int ListViewEx::RowCount() const {
    return list_ ? int(SendMessage(list_, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

// Null when there is no window or no such row, so the result of SelectedRow can be passed in
// unchecked, even -1. The entry still belongs to the schedule.
StorageItem* ListViewEx::EntryAt(int row) const {
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!list_ || !SendMessage(list_, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<StorageItem*>(item.lParam);
}

void ListViewEx::SortRows() {
    SendMessage(list_, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CompareRows));
    // The selection travels with its row, so the index is read again after the sort and the row is
    // scrolled into view.
    int selected = SelectedRow();
    if (selected >= 0) SelectRow(selected, true);
}

HBITMAP ListViewEx::PictureOf(app::Bitmap* picture) {
    if (!picture) return nullptr;
    if (picture->handle) return picture->handle;
    // A picture the catalogue could not load itself is tried once more from the resources.
    int resourceId = picture->resourceId;
    int slot = resourceId - kFirstPicture;
    // Only ids from kFirstPicture up to kFirstPicture + kPictureCount - 1 have a slot; others get
    // no picture.
    if (slot < 0 || slot >= kPictureCount) return nullptr;
    // Loaded once and kept until ReleaseTools. A failed load leaves the slot null, so the next
    // call tries again.
    if (!pictures_[slot]) pictures_[slot] = LoadBitmap(ProgramInstance(), resourceId);
    return pictures_[slot];
}

}  // namespace belltide
