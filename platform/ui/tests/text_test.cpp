// Fonts and text: substitution, cell heights, wrapping, centring, ellipsis.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/font.h"
#include "platform/ui/tests/ui_test_support.h"

namespace handset {
namespace {

using testing::Canvas;
using testing::InkBox;
using testing::MakeFont;

// Checks fonts and text by their results: the file a face resolves to, the metrics a context
// reports, the rectangles that DT_CALCRECT hands back and the pixels left on a white canvas. The
// drawing tests put text on the canvas, let InkBox find the extent of everything that is not
// white, and compare that with the expected box. This colour must therefore equal the canvas's own
// fill, or the background would count as ink. The UTF-8 test needs no canvas and looks at decoding
// alone.
const COLORREF kWhite = RGB(255, 255, 255);

TEST(Fonts, CondensedFaceIsSubstitutedByDejaVuSansCondensed) {
    struct Case {
        int weight;
        bool italic;
        const char* file;
    } cases[] = {{FW_NORMAL, false, "DejaVuSansCondensed.ttf"},
                 {FW_BOLD, false, "DejaVuSansCondensed-Bold.ttf"},
                 {FW_NORMAL, true, "DejaVuSansCondensed-Oblique.ttf"}};
    for (const Case& c : cases) {
        HFONT font = MakeFont("Segoe Condensed", 15, c.weight, c.italic);
        ASSERT_NE(font, nullptr);
        std::string path, family;
        ASSERT_TRUE(GetFontFile(font, &path, &family));
        // Only the end of the path is compared, so the font directory may vary. The slash keeps a
        // longer file name with the same ending from matching.
        EXPECT_TRUE(path.ends_with(std::string("/") + c.file)) << path;
        DeleteObject(font);
    }
    HFONT dialog = MakeFont("MS Shell Dlg", 13);
    std::string path;
    GetFontFile(dialog, &path, nullptr);
    EXPECT_TRUE(path.ends_with("/DejaVuSans.ttf")) << path;
    DeleteObject(dialog);
}

TEST(Fonts, PositiveHeightIsTheCellHeight) {
    Canvas canvas(200, 60);
    for (int32_t height : {11, 13, 15, 16, 24}) {
        HFONT font = MakeFont("Segoe Condensed", height, FW_BOLD);
        // The earlier font is kept so that it can go back before this one is deleted; a font
        // should not be deleted while a context has it selected.
        HFONT previous = SelectObject(canvas.dc, font);
        TEXTMETRIC metrics;
        ASSERT_TRUE(GetTextMetrics(canvas.dc, &metrics));
        EXPECT_EQ(metrics.height, height);
        EXPECT_EQ(metrics.ascent + metrics.descent, height);
        // The glyphs of a full line sit inside the cell.
        RECT all{0, 0, 200, 60};
        // The canvas serves all five heights, so the previous round's ink has to be wiped or it
        // would stretch the ink box.
        FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(canvas.dc, TRANSPARENT);
        // A capital and three descenders make the ink reach both high and low in the cell.
        TextOut(canvas.dc, 0, 10, "Hgjy");
        RECT ink = InkBox(canvas.dc, 200, 60, kWhite);
        EXPECT_GE(ink.top, 10);
        EXPECT_LE(ink.bottom, 10 + height);
        // Guards against glyphs drawn far too small or not at all: at height 15 the ink must be
        // more than 9 pixels tall.
        EXPECT_GT(ink.bottom - ink.top, height * 6 / 10);
        SelectObject(canvas.dc, previous);
        DeleteObject(font);
    }
    // A negative height is the em, so the cell comes out taller.
    HFONT em = MakeFont("DejaVu Sans", -16);
    HFONT previous = SelectObject(canvas.dc, em);
    TEXTMETRIC metrics;
    GetTextMetrics(canvas.dc, &metrics);
    EXPECT_GT(metrics.height, 16);
    SelectObject(canvas.dc, previous);
    DeleteObject(em);
}

TEST(DrawText, WrappedCentredTextLandsWhereTheMeasureSays) {
    Canvas canvas(240, 200);
    HFONT font = MakeFont("Segoe Condensed", 15);
    SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    const char* hint = "Press New to add the first profile switch to the schedule";
    const uint32_t format = DT_WORDBREAK | DT_CENTER | DT_NOPREFIX;
    RECT measured{10, 0, 230, 200};
    // DT_CALCRECT draws nothing: it fits the rectangle to the wrapped text and returns the height,
    // so the canvas is still white for the ink check below.
    int height = DrawText(canvas.dc, hint, &measured, format | DT_CALCRECT);
    EXPECT_EQ(measured.bottom - measured.top, height);
    EXPECT_GE(height, 2 * 15);  // it wraps
    EXPECT_LE(measured.right, 230);
    // Centre the measured box the way the list's hint does, then draw into it.
    int32_t right = 230, bottom = 200;
    RECT place = measured;
    // Both edges move right by half of the unused width, which keeps the measured width. With a
    // measured box from 10 to 210, the shift is 10 and the box becomes 20 to 220.
    place.left = (right - measured.right) / 2 + 10;
    place.right = measured.right + (right - measured.right) / 2;
    // For a measured box from 0 to 36 this gives 82, and a bottom of 118.
    place.top = (bottom - measured.bottom) / 2;
    place.bottom = measured.bottom + place.top;
    // The box is as wide as the measured one, so the lines must break at the same places and give
    // the same height.
    EXPECT_EQ(DrawText(canvas.dc, hint, &place, format), height);
    RECT ink = InkBox(canvas.dc, 240, 200, kWhite);
    EXPECT_GE(ink.left, place.left);
    EXPECT_LE(ink.right, place.right + 1);
    EXPECT_GE(ink.top, place.top);
    EXPECT_LE(ink.bottom, place.bottom);
    // Horizontally centred in the drawing area within a pixel or two of bearing.
    EXPECT_NEAR((ink.left + ink.right) / 2, (place.left + place.right) / 2, 2);
    // Deleting the context first releases the font, which can then be deleted. The canvas's
    // destructor deletes its context too, so it is given a fresh one.
    DeleteDC(canvas.dc);
    canvas.dc = CreateCompatibleDC(nullptr);
    DeleteObject(font);
}

TEST(DrawText, EllipsisKeepsALongLineInsideItsBox) {
    Canvas canvas(300, 40);
    HFONT font = MakeFont("Segoe Condensed", 15);
    SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    const char* text = "Weekly on Monday, Tuesday, Wednesday and Friday at 09:00";
    RECT box{5, 5, 105, 25};
    // DT_NOCLIP lets the text run past the box, which proves that it is too long for 100 pixels
    // and that the second drawing really has to shorten it.
    DrawText(canvas.dc, text, &box, DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    RECT overflowing = InkBox(canvas.dc, 300, 40, kWhite);
    EXPECT_GT(overflowing.right, 105);  // without the ellipsis it runs on

    RECT all{0, 0, 300, 40};
    FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawText(canvas.dc, text, &box, DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX | DT_END_ELLIPSIS);
    RECT shortened = InkBox(canvas.dc, 300, 40, kWhite);
    EXPECT_LE(shortened.right, 105);
    EXPECT_GT(shortened.right, 80);  // it uses the room it has
    // The last thing drawn is the three dots: the final columns hold only low ink.
    SIZE dots;
    GetTextExtentPoint32(canvas.dc, "...", &dots);
    // The right edge is exclusive: with dots 12 pixels wide and ink ending at 100, the tail covers
    // columns 89 to 99.
    RECT tail{shortened.right - dots.cx + 1, 5, shortened.right, 25};
    int dark = 0;
    for (int32_t y = tail.top; y < tail.bottom; ++y) {
        for (int32_t x = tail.left; x < tail.right; ++x)
            dark += GetPixel(canvas.dc, x, y) != kWhite;
    }
    EXPECT_GT(dark, 0);
    // A text that fits is drawn as it stands.
    RECT wide{5, 5, 295, 25};
    // Measuring rewrites the rectangle it is given, so each call gets its own copy of the same
    // start.
    RECT fits = wide, fitsEllipsis = wide;
    DrawText(canvas.dc, "Normal", &fits, DT_SINGLELINE | DT_CALCRECT);
    DrawText(canvas.dc, "Normal", &fitsEllipsis, DT_SINGLELINE | DT_CALCRECT | DT_END_ELLIPSIS);
    EXPECT_EQ(fits, fitsEllipsis);
    DeleteDC(canvas.dc);
    canvas.dc = CreateCompatibleDC(nullptr);
    DeleteObject(font);
}

TEST(DrawText, SingleLineCentresBothWaysAndPrefixesFollowTheFlag) {
    Canvas canvas(200, 60);
    SetBkMode(canvas.dc, TRANSPARENT);
    RECT box{0, 0, 200, 60};
    // No font is selected, so the context's default one is used; the checks therefore concern the
    // centre and not the size.
    DrawText(canvas.dc, "Silent", &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    RECT ink = InkBox(canvas.dc, 200, 60, kWhite);
    EXPECT_NEAR((ink.left + ink.right) / 2, 100, 2);
    // The tolerance is wider than across, since a word without descenders leaves the lower part of
    // its cell empty.
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 30, 3);

    SIZE plain, prefixed;
    GetTextExtentPoint32(canvas.dc, "A&B", &plain);
    RECT measured{0, 0, 200, 60};
    DrawText(canvas.dc, "A&B", &measured, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    // The box starts at 0, so its right edge is the text's width. With DT_NOPREFIX the ampersand
    // counts as a character; without it, the width is that of the two letters alone.
    EXPECT_EQ(measured.right, plain.cx);
    RECT stripped{0, 0, 200, 60};
    DrawText(canvas.dc, "A&B", &stripped, DT_SINGLELINE | DT_CALCRECT);
    GetTextExtentPoint32(canvas.dc, "AB", &prefixed);
    EXPECT_EQ(stripped.right, prefixed.cx);
}

TEST(Text, MalformedUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(DecodeUtf8("a\xC3\xA9z"), U"a\u00E9z");
    EXPECT_EQ(DecodeUtf8("\xC3"), U"\uFFFD");
    // The first two bytes begin a three-byte sequence that the letter breaks off. Each stray byte
    // gives one replacement character, and the letter itself survives.
    EXPECT_EQ(DecodeUtf8("\xE2\x82x"), U"\uFFFD\uFFFDx");
    EXPECT_EQ(DecodeUtf8("\xFF"), U"\uFFFD");
}

}  // namespace
}  // namespace handset
