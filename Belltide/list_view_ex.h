// The schedule list of the main window: the platform's list view with one owner-drawn column
// and no header. Each row shows one entry (a plain pointer; the schedule owns the entries)
// with its profile picture and one or two lines of text, ordered by the list's Compare.
//
// The control hooks two window procedures: the list view's, to paint a hint while the list is
// empty, and its parent's, to draw and measure the rows, to keep covering the parent when it is
// resized, and to turn the list view's notifications into the parent's commands 0x8013 (edit,
// sent) and 0x8014 (refresh the menu, posted).
#pragma once

#include <cstdint>

#include "common/storage_item.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace belltide {

inline constexpr int kListControlId = 109;
inline constexpr const char* kListViewExProp = "ListViewEx.Object";
// The extended list-view style the phone's shell gives its lists; no visible effect here.
inline constexpr uint32_t kShellListStyle = 0x20000000;

class ListViewEx {
  public:
    bool Create(handset::HWND parent);
    void Destroy();

    bool InsertRow(int index, StorageItem* entry, bool select, bool sort);
    bool DeleteRow(int index);
    // Every row goes (the entries stay the schedule's).
    void DeleteAllRows();
    bool SelectRow(int index, bool scroll);
    int SelectedRow() const;
    int RowCount() const;
    StorageItem* EntryAt(int row) const;
    void SortRows();

    handset::HWND list() const { return list_; }
    handset::HWND parent() const { return parent_; }
    int rowHeight() const { return rowHeight_; }
    bool highResolution() const { return highResolution_ != 0; }
    handset::HFONT smallFont() const { return smallFont_; }
    handset::HFONT italicFont() const { return italicFont_; }
    handset::HFONT boldFont() const { return boldFont_; }

  private:
    static handset::LRESULT ParentHook(handset::HWND, uint32_t, handset::WPARAM, handset::LPARAM);
    static handset::LRESULT ListHook(handset::HWND, uint32_t, handset::WPARAM, handset::LPARAM);

    bool CreateTools();
    void ReleaseTools();
    bool CreateListWindow();
    int ListClientHeight() const;
    int ListClientWidth() const;
    void SetColumnWidth(int width);
    void FitColumnToClient();

    // Parent hook pieces (list_view_ex_draw.cpp).
    handset::LRESULT OnParentSize(handset::HWND, handset::WPARAM, handset::LPARAM);
    handset::LRESULT OnNotify(handset::HWND, handset::WPARAM, handset::LPARAM);
    void DrawRow(const handset::DRAWITEMSTRUCT& draw);
    int DrawPicture(handset::HDC dc, const handset::RECT& row, bool selected, StorageItem& entry);
    int DrawIndicators(handset::HDC dc, const handset::RECT& row, StorageItem& entry);
    void DrawTexts(handset::HDC dc, const handset::RECT& row, int textLeft, int textRight,
                   StorageItem& entry, bool outdated);
    void PaintHint();
    handset::HBITMAP PictureOf(app::Bitmap* picture);

    // Fields in the order the control keeps them.
    handset::WNDPROC parentPrevProc_ = nullptr;
    handset::WNDPROC listPrevProc_ = nullptr;
    handset::HWND parent_ = nullptr;
    handset::HWND list_ = nullptr;
    int highResolution_ = 0;
    uint16_t lastWidth_ = 0;
    uint16_t lastHeight_ = 0;
    handset::HFONT smallFont_ = nullptr;
    handset::HFONT italicFont_ = nullptr;
    handset::HFONT boldFont_ = nullptr;
    handset::HPEN normalPen_ = nullptr;
    handset::HPEN selectedPen_ = nullptr;
    int rowHeight_ = 0;

    // A menu refresh is posted to the parent and not yet handled.
    bool refreshQueued_ = false;

    // The profile pictures, loaded from the resources on first use and kept with the fonts.
    static constexpr int kFirstPicture = 128;
    static constexpr int kPictureCount = 13;
    handset::HBITMAP pictures_[kPictureCount] = {};
};

// The application's one list control.
ListViewEx& ScheduleList();

}  // namespace belltide
