// Bitmaps (BMP files, transparent copies) and resources (menus, bitmaps by id, dialog units).
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/tests/ui_test_support.h"

namespace handset {
namespace {

using testing::Canvas;

// Checks that a BMP held in memory loads, is refused when damaged and draws with one colour left
// out, that menus and bitmaps registered in a table come back by id, and that dialog units scale
// with the font. SmallBmp builds the one picture used throughout: its bytes go straight to the
// loader, or are stored as an embedded file and reached through a bitmap id. The key colour is
// both the picture's edge colour and the colour the transparent copy skips, so both uses must keep
// the same value.
const COLORREF kKey = RGB(111, 254, 12);

// Low byte first, as BMP headers store numbers; bits above 15 are dropped. The buffer must already
// reach at + 1, since nothing here grows it.
void Put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = uint8_t(v);
    (*b)[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A 24-bit bottom-up BMP: a 4 x 2 picture, the key colour with a red centre column pair.
std::vector<uint8_t> SmallBmp() {
    // Four pixels of three bytes make 12, already a multiple of four, so the rows need no padding.
    // Another width would need its stride rounded up.
    const int w = 4, h = 2, stride = 12;
    // The 14-byte file header and 40-byte info header make 54, and two rows bring the total to 78.
    // Fields not written below stay zero, which for the compression field means plain pixels.
    std::vector<uint8_t> b(54 + stride * h, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(&b, 2, uint32_t(b.size()));
    Put32(&b, 10, 54);
    Put32(&b, 14, 40);
    Put32(&b, 18, w);
    // A positive height means the bottom row is stored first. Both rows are alike here, so row
    // order does not affect the results.
    Put32(&b, 22, h);
    Put16(&b, 26, 1);
    Put16(&b, 28, 24);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool red = x == 1 || x == 2;
            COLORREF c = red ? RGB(255, 0, 0) : kKey;
            uint8_t* p = &b[54 + size_t(y) * stride + size_t(x) * 3];
            // BMP pixels are stored blue, green, red.
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    }
    return b;
}

TEST(Bitmaps, BmpLoadsAndRefusesEveryTruncation) {
    std::vector<uint8_t> bmp = SmallBmp();
    HBITMAP bitmap = LoadBitmapFromBmp(bmp.data(), bmp.size());
    ASSERT_NE(bitmap, nullptr);
    SIZE size;
    ASSERT_TRUE(GetBitmapSize(bitmap, &size));
    EXPECT_EQ(size, (SIZE{4, 2}));
    DeleteObject(bitmap);
    // Lengths 0 to 77 all have to fail, including a file that lacks only its last byte.
    for (size_t length = 0; length < bmp.size(); ++length) {
        HBITMAP cut = LoadBitmapFromBmp(bmp.data(), length);
        EXPECT_EQ(cut, nullptr) << "length " << length;
        DeleteObject(cut);
    }
    std::vector<uint8_t> huge = bmp;
    // Offset 18 is the width. At three bytes a pixel, two such rows need 6 GiB, more than 32 bits
    // can count, while the buffer still holds 78 bytes.
    Put32(&huge, 18, 1u << 30);
    EXPECT_EQ(LoadBitmapFromBmp(huge.data(), huge.size()), nullptr);
}

TEST(Bitmaps, TransparentCopyLeavesKeyPixelsAndScales) {
    std::vector<uint8_t> bmp = SmallBmp();
    HBITMAP bitmap = LoadBitmapFromBmp(bmp.data(), bmp.size());
    Canvas canvas(20, 10);
    RECT all{0, 0, 20, 10};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(canvas.dc, &all, blue);
    ASSERT_TRUE(DrawBitmapTransparent(canvas.dc, 1, 1, 4, 2, bitmap, kKey));
    // The copy covers columns 1 to 4; its outer columns hold the key colour, so the blue beneath
    // shows at 1 and 4.
    EXPECT_EQ(GetPixel(canvas.dc, 1, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(canvas.dc, 2, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.dc, 3, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.dc, 4, 2), RGB(0, 0, 255));
    // Scaled to 8 x 4: the red pair becomes four columns.
    ASSERT_TRUE(DrawBitmapTransparent(canvas.dc, 10, 2, 8, 4, bitmap, kKey));
    for (int x = 10; x < 18; ++x) {
        // Each source column doubles, so source columns 1 and 2 land on 12 to 15. Row 5 is the
        // last of the four scaled rows.
        bool red = x >= 12 && x < 16;
        EXPECT_EQ(GetPixel(canvas.dc, x, 5), red ? RGB(255, 0, 0) : RGB(0, 0, 255)) << x;
    }
    // Drawn partly off the left edge: nothing outside is touched, nothing crashes.
    EXPECT_TRUE(DrawBitmapTransparent(canvas.dc, -2, 7, 4, 2, bitmap, kKey));
    // Starting at -2, source column 2 (red) falls on column 0 and source column 3 (key) on column
    // 1.
    EXPECT_EQ(GetPixel(canvas.dc, 0, 7), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.dc, 1, 7), RGB(0, 0, 255));
    DeleteObject(blue);
    DeleteObject(bitmap);
}

TEST(Resources, MenusFromTemplatesAreAddressedByCommandThroughPopups) {
    std::vector<uint8_t> bmp = SmallBmp();
    // Registration is handed an address, so static storage keeps the record and its bytes alive
    // after the test ends.
    static std::vector<uint8_t> stored = bmp;
    static const EmbeddedFile picture{"picture.bmp", stored.data(), stored.size()};
    RegisterEmbeddedFile(&picture);
    ResourceTable table;
    table.menus.push_back(
        MenuTemplate{102,
                     {MenuItemTemplate{"New", 0x8011, 0, {}},
                      MenuItemTemplate{"Menu",
                                       0,
                                       MF_POPUP,
                                       {MenuItemTemplate{"Delete", 0x8012, MF_GRAYED, {}},
                                        MenuItemTemplate{"", 0, MF_SEPARATOR, {}},
                                        MenuItemTemplate{"Exit", 0x800C, 0, {}}}}}});
    table.bitmaps.push_back(BitmapTemplate{1001, "picture.bmp"});
    // A bitmap entry may name a file that is not embedded: registering still succeeds, and only
    // loading it fails.
    table.bitmaps.push_back(BitmapTemplate{1002, "missing.bmp"});
    ASSERT_TRUE(RegisterResources(table));
    EXPECT_FALSE(RegisterResources(table));  // the ids are taken

    HMENU menu = LoadMenu(nullptr, 102);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    HMENU popup = GetSubMenu(menu, 1);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetMenuItemCount(popup), 3);
    EXPECT_EQ(GetMenuItemID(popup, 1), kMenuFailed);  // the separator
    // The item sits in the popup, yet the lookup starts at the outer menu: a search by command
    // goes down into popups.
    EXPECT_EQ(GetMenuState(menu, 0x8012, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // The return value is the state before the change, hence grayed from the call that enables the
    // item.
    EXPECT_EQ(EnableMenuItem(menu, 0x8012, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(GetMenuState(menu, 0x8012, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_TRUE(SetMenuItemText(menu, 0x800C, MF_BYCOMMAND, "Beenden"));
    EXPECT_EQ(GetMenuString(popup, 2, MF_BYPOSITION), "Beenden");
    EXPECT_EQ(EnableMenuItem(menu, 0x9999, MF_BYCOMMAND), kMenuFailed);
    EXPECT_TRUE(DestroyMenu(menu));
    // Destroying a menu takes its popups along, so the popup handle is dead from here on.
    EXPECT_FALSE(IsMenu(popup));

    HBITMAP bitmap = LoadBitmap(nullptr, 1001);
    SIZE size;
    ASSERT_TRUE(GetBitmapSize(bitmap, &size));
    EXPECT_EQ(size, (SIZE{4, 2}));
    DeleteObject(bitmap);
    EXPECT_EQ(LoadBitmap(nullptr, 1002), nullptr);
    EXPECT_EQ(LoadBitmap(nullptr, 4242), nullptr);
}

TEST(Resources, DialogUnitsFollowTheDialogFont) {
    SIZE base = DialogBaseUnits("MS Sans Serif", 10);
    EXPECT_GT(base.cx, 4);
    EXPECT_GT(base.cy, 10);
    RECT pixels = DialogUnitsToPixels(RECT{12, 15, 108, 27}, base);
    // Horizontal units are quarters of the base width, vertical ones eighths of its height,
    // rounded down. With a base of 6 x 13, left 12 gives 18 and bottom 27 gives 43.
    EXPECT_EQ(pixels.left, 12 * base.cx / 4);
    EXPECT_EQ(pixels.bottom, 27 * base.cy / 8);
    // The editor's 132-unit-wide form fits a 240-pixel screen.
    EXPECT_LE(132 * base.cx / 4, 240);
    // 132 units are 33 base widths, so the two bounds together admit only a base width of 6 (198
    // pixels) or 7 (231).
    EXPECT_GE(132 * base.cx / 4, 180);
    SIZE bigger = DialogBaseUnits("MS Sans Serif", 14);
    EXPECT_GT(bigger.cy, base.cy);
}

}  // namespace
}  // namespace handset
