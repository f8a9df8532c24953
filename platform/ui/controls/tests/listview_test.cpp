/*
 * Tests the list view through its messages, with the fixture's parent measuring and painting the
 * rows and recording what it is told. MakeList puts the list at y 20 of the parent and fills it
 * with one number per row, kept as the item's lParam, so the tests can recognise a row after it
 * has moved. Selection, scrolling and sorting are read back by message; painting and the scroll
 * bar are checked by pixels, with screen y being 20 plus the y inside the list.
 */
#include "platform/ui/controls/listview.h"

#include "platform/ui/controls/tests/control_fixture.h"

namespace handset {
namespace {

// The third argument is the WPARAM of LVM_SORTITEMS passed through: 0 sorts upwards and 1
// downwards.
int CompareValues(LPARAM a, LPARAM b, LPARAM descending) {
    int order = a < b ? -1 : a > b ? 1 : 0;
    return descending ? -order : order;
}

class ListViewTest : public ControlTest {
  protected:
    // 100 pixels tall: three rows of 30 show fully, a fourth in part.
    void MakeList(std::initializer_list<int> values) {
        list =
            Child(WC_LISTVIEW,
                  LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | WS_TABSTOP,
                  0, 20, 240, 100, 109);
        ASSERT_NE(list, nullptr);
        LVCOLUMN column;
        // The column sets no width here; the message below makes it as wide as the list.
        column.mask = LVCF_FMT | LVCF_SUBITEM;
        ASSERT_EQ(SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column)), 0);
        SendMessage(list, LVM_SETCOLUMNWIDTH, 0, 240);
        int index = 0;
        for (int value : values) {
            LVITEM item;
            item.mask = LVIF_PARAM;
            item.iItem = index++;
            item.lParam = value;
            ASSERT_GE(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)), 0);
        }
        SetFocus(list);
        Pump();
    }
    void Select(int row) {
        LVITEM item;
        // The same bits serve as state and mask, so both are switched on and no others are
        // touched.
        item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessage(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    }
    // Starting at -1 includes row 0 in the search. The result is -1 when no row is selected.
    int Selected() { return int(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }
    LPARAM DataAt(int row) {
        LVITEM item;
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
        return item.lParam;
    }
    int Top() { return int(SendMessage(list, LVM_GETTOPINDEX, 0, 0)); }
    HWND list = nullptr;
};

TEST_F(ListViewTest, AsksTheParentToMeasureAndDrawTheRows) {
    MakeList({1, 2, 3, 4, 5, 6});
    EXPECT_GE(record.measures, 1);
    RECT row;
    ASSERT_EQ(SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)), 1);
    EXPECT_EQ(row.top, 30);
    EXPECT_EQ(row.bottom, 60);
    Select(1);
    InvalidateRect(list, nullptr, true);
    // Cleared after the invalidation and before the first pixel is read, so the record holds just
    // the rows asked for by this repaint.
    record.drawnRows.clear();
    // Row 1 covers 30 to 60 inside the list, and 45 is its middle.
    EXPECT_EQ(ScreenPixel(5, 20 + 45), kSelectedInk);  // row 1, painted by the parent
    EXPECT_EQ(ScreenPixel(5, 20 + 15), kRowInk);
    // Rows 0..3 intersect the client area; 4 and 5 are below it and not asked for.
    for (int drawn : record.drawnRows) EXPECT_LE(drawn, 3);
    EXPECT_NE(std::find(record.drawnRows.begin(), record.drawnRows.end(), 3),
              record.drawnRows.end());
}

TEST_F(ListViewTest, SortsByTheCallbackAndKeepsTheSelectionOnItsItem) {
    MakeList({50, 10, 40, 20, 60, 30});
    Select(2);  // the row showing 40
    ASSERT_EQ(SendMessage(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&CompareValues)), 1);
    for (int row = 0; row < 6; ++row) EXPECT_EQ(DataAt(row), 10 * (row + 1));
    EXPECT_EQ(Selected(), 3);
    EXPECT_EQ(DataAt(Selected()), 40);
    // Downwards, 40 moves from row 3 to row 2 and the selection must follow it again.
    SendMessage(list, LVM_SORTITEMS, 1, reinterpret_cast<LPARAM>(&CompareValues));
    EXPECT_EQ(DataAt(0), 60);
    EXPECT_EQ(DataAt(Selected()), 40);
}

TEST_F(ListViewTest, ArrowsMoveTheSelectionIntoViewAndTellTheParent) {
    MakeList({1, 2, 3, 4, 5, 6});
    Select(0);
    Pump();
    // Filling the list and selecting row 0 may have been recorded already; the counts below are
    // for the key presses alone.
    record.itemChanges.clear();
    record.commands.clear();
    Press(VK_DOWN), Press(VK_DOWN), Press(VK_DOWN);
    EXPECT_EQ(Selected(), 3);
    // Rows 1 to 3 take 90 of the 100 pixels; with row 0 on top, row 3 would show 10 of its 30.
    EXPECT_EQ(Top(), 1);  // row 3 fully shown at the bottom
    // Each move: the old row loses selection and focus, the new one gains both.
    ASSERT_EQ(record.itemChanges.size(), 6u);
    EXPECT_EQ(record.itemChanges.back().iItem, 3);
    EXPECT_EQ(record.itemChanges.back().uChanged, LVIF_STATE);
    EXPECT_TRUE(record.itemChanges.back().uNewState & LVIS_SELECTED);
    EXPECT_EQ(std::count(record.commands.begin(), record.commands.end(), std::make_pair(0x8014, 0)),
              6);
    Press(VK_RETURN);
    ASSERT_EQ(record.activated.size(), 1u);
    EXPECT_EQ(record.activated[0], 3);
    // Three presses reach row 0 and the fourth has nowhere to go, so the selection holds there
    // without wrapping.
    Press(VK_UP), Press(VK_UP), Press(VK_UP), Press(VK_UP);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Top(), 0);
    EXPECT_EQ(ScreenPixel(5, 20 + 15), kSelectedInk);
}

TEST_F(ListViewTest, EnsureVisibleScrollsOnlyWhenNeeded) {
    MakeList({1, 2, 3, 4, 5, 6, 7, 8});
    // The last argument says whether a partly shown row is good enough. With 1 nothing scrolls;
    // with 0, below, the row must show in full.
    SendMessage(list, LVM_ENSUREVISIBLE, 3, 1);  // partly shown already
    EXPECT_EQ(Top(), 0);
    SendMessage(list, LVM_ENSUREVISIBLE, 3, 0);
    EXPECT_EQ(Top(), 1);
    // Scrolls no further than needed: row 7 becomes the last of the three full rows, 5 to 7.
    SendMessage(list, LVM_ENSUREVISIBLE, 7, 0);
    EXPECT_EQ(Top(), 5);
    SendMessage(list, LVM_ENSUREVISIBLE, 0, 0);
    EXPECT_EQ(Top(), 0);
    // Deleting rows keeps the view and selection coherent.
    Select(7);
    // The selected row itself goes, and the selection does not pass to a neighbour.
    EXPECT_EQ(SendMessage(list, LVM_DELETEITEM, 7, 0), 1);
    EXPECT_EQ(Selected(), -1);
    EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 7);
    EXPECT_EQ(SendMessage(list, LVM_DELETEITEM, 9, 0), 0);
}

TEST_F(ListViewTest, ExtendedStyleIsKeptByMask) {
    MakeList({});
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x20000000, 0x20000000);
    EXPECT_EQ(SendMessage(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x20000000);
    // The mask names one bit, so the bit set before stays and the two add up.
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x1, 0x1);
    EXPECT_EQ(SendMessage(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x20000001);
    Press(VK_DOWN);  // nothing to select: no notification
    EXPECT_TRUE(record.itemChanges.empty());
}

// The rows of the screen column x inside the list's 100 pixels that show the scroll thumb.
std::vector<int> ThumbRows(int x) {
    // Reads the screen surface directly, so the windows must have been painted before this is
    // called.
    std::vector<int> rows;
    for (int y = 20; y < 120; ++y)
        if (ColourFromPixel(ScreenSurface()->Row(y)[x]) == GetSysColor(COLOR_BTNSHADOW))
            rows.push_back(y);
    return rows;
}

TEST_F(ListViewTest, ScrollBarShowsWhileRowsOverflowAndItsThumbFollowsTheSelection) {
    MakeList({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Select(0);
    UpdateAllWindows();
    RECT client;
    GetClientRect(list, &client);
    int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    EXPECT_EQ(client.right, 240 - barWidth);
    // The middle column of the bar: a bar 13 wide covers 227 to 239, and this gives 233.
    int barX = 240 - barWidth / 2 - 1;
    // With the thumb at the top, the lowest pixel of the bar shows the bare track.
    EXPECT_EQ(ColourFromPixel(ScreenSurface()->Row(119)[barX]), GetSysColor(COLOR_SCROLLBAR));
    std::vector<int> atTop = ThumbRows(barX);
    ASSERT_FALSE(atTop.empty());
    EXPECT_EQ(atTop.front(), 20);
    EXPECT_LT(atTop.back(), 70);  // a page of three rows out of ten: under a third of the track
    Press(VK_END);
    std::vector<int> atEnd = ThumbRows(barX);
    ASSERT_FALSE(atEnd.empty());
    EXPECT_EQ(atEnd.back(), 119);
    // The thumb's length comes from how many rows show out of how many there are, not from where
    // the list stands.
    EXPECT_EQ(atEnd.size(), atTop.size());
    // Four up from row 9 is row 5, above the rows 7 to 9 in view, so the list scrolls to somewhere
    // between its two ends.
    for (int key : {VK_UP, VK_UP, VK_UP, VK_UP}) Press(uint32_t(key));
    std::vector<int> between = ThumbRows(barX);
    ASSERT_FALSE(between.empty());
    EXPECT_GT(between.front(), atTop.front());
    EXPECT_LT(between.back(), atEnd.back());
    // Rows that all fit take the bar away and give the width back.
    while (SendMessage(list, LVM_GETITEMCOUNT, 0, 0) > 3) SendMessage(list, LVM_DELETEITEM, 0, 0);
    UpdateAllWindows();
    GetClientRect(list, &client);
    EXPECT_EQ(client.right, 240);
    EXPECT_TRUE(ThumbRows(barX).empty());
}

}  // namespace
}  // namespace handset
