// The schedule list on pixels, at both screen widths: where the picture goes, which font and
// colour each kind of row draws in, and the hint of an empty list.
#include <gtest/gtest.h>

#include <algorithm>

#include "Belltide/tests/app_frame_fixture.h"
#include "Belltide/text_keys.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"

namespace belltide::apptest {
namespace {

using namespace handset;

// Builds the frame at each of two screen sizes and reads the painted list back from the screen
// surface. Two kinds of check are used: Ink finds the box of painted pixels, for the picture and
// the hint, and ExpectRowText draws the wanted text into a bitmap and compares it with the screen
// pixel by pixel. The row tests put a midnight entry in row 0 and select it, so that the entry
// under test is row 1 on plain white. Origin must run before pixels are read, since it also
// completes the painting.
struct ScreenSize {
    int width, height, margin;
};

class ListPixels : public FrameFixture, public ::testing::WithParamInterface<ScreenSize> {
  protected:
    // Replaces the base set-up, which would open a 240 by 320 screen for both parameters.
    void SetUp() override {
        SetUpScreen(GetParam().width, GetParam().height);
        SetUpFrame();
    }
    // The list's client origin on the screen, after everything is painted.
    POINT Origin() {
        UpdateAllWindows();
        POINT origin{0, 0};
        ClientToScreen(ScheduleList().list(), &origin);
        return origin;
    }
    // Takes screen coordinates, so callers add the list's origin; the point must lie on the
    // screen.
    uint32_t At(int x, int y) { return ScreenSurface()->Row(y)[x]; }
    // The box of pixels in [x0, x1) x [y0, y1) that are not `background`.
    RECT Ink(int x0, int y0, int x1, int y1, uint32_t background) {
        // Starts inside out so that the first pixel found sets all four sides: one at 5, 7 gives
        // 5, 7, 6, 8, with right and bottom exclusive. If nothing is found, left stays greater
        // than right, which the hint test checks.
        RECT box{x1, y1, x0, y0};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (At(x, y) != background) {
                    box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1),
                    box.bottom = std::max(box.bottom, y + 1);
                }
        return box;
    }
    // The picture's 28 pixels, the margin on both sides and one more: 31 at margin 1, 33 at margin
    // 2.
    int PictureSpace() const { return 28 + 2 * GetParam().margin + 1; }
    // Row 1 (unselected, on white) must look exactly like `text` drawn in `font` and `colour`
    // into `line` (row coordinates), within the row above its separator.
    void ExpectRowText(const std::string& text, HFONT font, int colourIndex, RECT line,
                       uint32_t format, int fromY, int toY) {
        POINT o = Origin();
        int rh = ScheduleList().rowHeight();
        RECT client;
        GetClientRect(ScheduleList().list(), &client);
        HBITMAP bitmap = CreateBitmap(client.right, rh, RGB(255, 255, 255));
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
        SelectObject(dc, font);
        SetTextColor(dc, GetSysColor(colourIndex));
        SetBkMode(dc, TRANSPARENT);
        DrawText(dc, text, &line, format);
        // The comparison starts where the text area does, at 35 or 37, so the picture, which is
        // not drawn in the bitmap, is left out.
        int textLeft = 4 + PictureSpace();
        int differing = 0;
        // The bitmap holds one row, so its line y is compared with line rh + y of the list.
        // Differences are counted so that a mismatch gives one failure, not one for each pixel.
        for (int y = fromY; y < toY; ++y)
            for (int x = textLeft; x < client.right; ++x)
                if (GetPixel(dc, x, y) != ColourFromPixel(At(o.x + x, o.y + rh + y))) ++differing;
        EXPECT_EQ(differing, 0) << text;
        // The bitmap is still selected into the context, so the context is deleted first.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Without DT_NOPREFIX an ampersand in a text would turn into an underline. Callers add the
    // centring flags for one-line rows.
    static constexpr uint32_t kLine = DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS;
};

TEST_P(ListPixels, PictureSitsAtTheMarginAndIsCentredOnTheRowHeight) {
    AddEntry(OCCURS_WEEKLY, 1, 0);
    AddEntry(OCCURS_WEEKLY, 1, 5);  // row 1, unselected, profile Normal
    ScheduleList().SelectRow(0, true);
    POINT o = Origin();
    int rh = ScheduleList().rowHeight();
    // Where the picture's own opaque pixels are, drawn alone at 0, 0.
    HBITMAP picture = Profiles().bitmap(0)->handle;
    ASSERT_NE(picture, nullptr);
    HBITMAP canvas = CreateBitmap(40, 40, RGB(255, 255, 255));
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, canvas);
    DrawBitmapTransparent(dc, 0, 0, 28, 28, picture, kTransparentColour);
    RECT own{40, 40, 0, 0};
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
                own.left = std::min<int>(own.left, x), own.top = std::min<int>(own.top, y);
                own.right = std::max<int>(own.right, x + 1),
                own.bottom = std::max<int>(own.bottom, y + 1);
            }
    DeleteDC(dc);
    DeleteObject(canvas);
    int pictureTop = o.y + rh + (rh - 28) / 2;  // negative offsets start above the row
    // Stops short of the text on the right and of the separator, the row's last line, below;
    // either would count as ink.
    RECT drawn = Ink(o.x, o.y + rh, o.x + PictureSpace(), o.y + 2 * rh - 1, 0xFFFFFF);
    EXPECT_EQ(drawn.left, o.x + GetParam().margin + 1 + own.left);
    EXPECT_EQ(drawn.right, o.x + GetParam().margin + 1 + own.right);
    // A picture taller than the row is cut at the row's top. With a row of 24 and own.top 1, the
    // picture starts 2 above the row, its ink would start 1 above, and the row's top is expected
    // instead.
    EXPECT_EQ(drawn.top, std::max<int>(pictureTop + own.top, o.y + rh));
    // The height is only noted in the test report; no value is required of it.
    RecordProperty("rowHeight", rh);
}

TEST_P(ListPixels, OnOneLineRowIsCentredInTheSmallFont) {
    AddEntry(OCCURS_WEEKLY, 1, 0);
    StorageItem* entry = AddEntry(OCCURS_WEEKLY, 1, 5);
    ScheduleList().SelectRow(0, true);
    int rh = ScheduleList().rowHeight();
    RECT client;
    GetClientRect(ScheduleList().list(), &client);
    // The text is centred in the full row height, but the comparison ends at rh - 1 to leave out
    // the separator.
    ExpectRowText(entry->ListPrefix(), ScheduleList().smallFont(), COLOR_WINDOWTEXT,
                  RECT{4 + PictureSpace(), 0, client.right, rh}, kLine | DT_CENTER | DT_VCENTER, 0,
                  rh - 1);
}

TEST_P(ListPixels, OffRowIsGrayAndItalic) {
    AddEntry(OCCURS_WEEKLY, 1, 0);
    // The 0 turns the entry off; that alone should change the font and the colour from the
    // previous test's.
    StorageItem* entry = AddEntry(OCCURS_WEEKLY, 0, 5);
    ScheduleList().SelectRow(0, true);
    int rh = ScheduleList().rowHeight();
    RECT client;
    GetClientRect(ScheduleList().list(), &client);
    ExpectRowText(entry->ListPrefix(), ScheduleList().italicFont(), COLOR_GRAYTEXT,
                  RECT{4 + PictureSpace(), 0, client.right, rh}, kLine | DT_CENTER | DT_VCENTER, 0,
                  rh - 1);
}

TEST_P(ListPixels, TwoLineRowsBoldWhenCurrentItalicWhenOutdated) {
    for (bool outdated : {false, true}) {
        SCOPED_TRACE(outdated ? "outdated" : "current");
        // Clears what the first pass added. The pointer is fetched while the row exists, and the
        // row goes before the entry it points at.
        while (ScheduleList().RowCount() > 0) {
            StorageItem* gone = ScheduleList().EntryAt(0);
            ScheduleList().DeleteRow(0);
            Frame().schedule->Remove(gone);
        }
        AddEntry(OCCURS_WEEKLY, 1, 0);
        StorageItem* entry = AddEntry(OCCURS_ONCE, 1, 5);
        // Written after the insertion, so the row keeps its place as row 1 whatever the year.
        SYSTEMTIME when{uint16_t(outdated ? 2020 : 2030), 6, 0, 12, 5, 0, 0, 0};
        SystemTimeToFileTime(when, &entry->dateTime);
        ScheduleList().SelectRow(0, true);
        // The list is not told of the new date, so it must be repainted before its pixels are
        // compared.
        InvalidateRect(ScheduleList().list(), nullptr, true);
        int rh = ScheduleList().rowHeight();
        RECT client;
        GetClientRect(ScheduleList().list(), &client);
        int left = 4 + PictureSpace();
        HFONT first = outdated ? ScheduleList().italicFont() : ScheduleList().boldFont();
        ExpectRowText(entry->ListPrefix(), first, COLOR_WINDOWTEXT,
                      RECT{left, 1, client.right, rh / 2}, kLine, 0, rh / 2);
        ExpectRowText(entry->DateText(), ScheduleList().smallFont(), COLOR_WINDOWTEXT,
                      RECT{left, rh / 2 + 1, client.right, rh - 1}, kLine, rh / 2 + 1, rh - 1);
    }
}

TEST_P(ListPixels, EmptyListPaintsTheHintCentredWithinTenPixels) {
    POINT o = Origin();
    RECT client;
    GetClientRect(ScheduleList().list(), &client);
    // With no rows, anything in the client area that is not white belongs to the hint.
    RECT ink = Ink(o.x, o.y, o.x + client.right, o.y + client.bottom, 0xFFFFFF);
    ASSERT_LT(ink.left, ink.right) << "no hint painted";
    // Ink from 20 to 221 in a width of 240 leaves gaps of 20 and 19. A small difference is allowed
    // because the ink of the letters need not fill the box in which the text is centred.
    int leftGap = ink.left - o.x, rightGap = o.x + client.right - ink.right;
    EXPECT_GE(leftGap, 10);
    EXPECT_GE(rightGap, 10);
    EXPECT_LE(std::abs(leftGap - rightGap), 3);
    int topGap = ink.top - o.y, bottomGap = o.y + client.bottom - ink.bottom;
    EXPECT_LE(std::abs(topGap - bottomGap), 6);
}

// Each test runs once per screen and is named by its width, 176 or 240, so the widths must stay
// distinct.
INSTANTIATE_TEST_SUITE_P(Screens, ListPixels,
                         ::testing::Values(ScreenSize{176, 220, 1}, ScreenSize{240, 320, 2}),
                         [](const auto& info) { return std::to_string(info.param.width); });

}  // namespace
}  // namespace belltide::apptest
