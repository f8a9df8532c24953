/*
 * Works out where the keys and the legend go in window pixels, paints them with SDL, and maps a
 * window point back to a key. LayOutPhone fixes the rectangles; DrawPhone and KeyAt both read that
 * same PhoneFrame, so the areas drawn and the areas that can be hit agree. Painting goes from
 * DrawPhone through DrawKey down to filled rectangles for the keys and the bitmap text, and to
 * lines for the arrows. Nothing is remembered between calls except the renderer's current colour,
 * which the drawing helpers rely on being set beforehand.
 */
#include "platform/screen/phone_frame.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/window.h"

namespace handset {
namespace {

constexpr int32_t kMargin = 12;
constexpr int32_t kGap = 8;
constexpr int32_t kSoftKeyHeight = 26;
constexpr int32_t kPanelWidth = 140;
constexpr int32_t kNavKey = 36;  // the arrows and the action key are squares this big
constexpr int32_t kNavStep = kNavKey + 4;
constexpr int32_t kGlyphWidth = 5, kGlyphHeight = 7, kAdvance = kGlyphWidth + 1;
// The layout measures this text to choose the legend's size. A character used here or in a key
// label needs an entry in kGlyphs, or it shows as a gap.
constexpr const char* kLegend = "F1 F2 SOFT KEYS  ARROWS  ENTER OK  ESC BACK";

constexpr uint32_t kBody = 0x2B2F36, kKey = 0x59606B, kLit = 0x3D8BE0, kInk = 0xF2F2F2;

// A small bitmap font, enough for the key labels and the legend; '#' is ink.
struct Glyph {
    char letter;
    // Top row first. DrawText indexes kGlyphWidth columns without looking for the terminator, so a
    // row must not be shorter than that.
    const char* rows[kGlyphHeight];
};

constexpr Glyph kGlyphs[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
};

const Glyph* GlyphOf(char letter) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.letter == letter) return &glyph;
    }
    return nullptr;  // a space, or a letter the font lacks: left blank
}

// Takes 0xRRGGBB; the casts keep the low byte of each shift. The colour applies to later fills and
// lines until it is set again.
void SetColour(SDL_Renderer* renderer, uint32_t rgb) {
    SDL_SetRenderDrawColor(renderer, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255);
}

void Fill(SDL_Renderer* renderer, const FrameRect& area) {
    SDL_Rect rect{area.x, area.y, area.w, area.h};
    SDL_RenderFillRect(renderer, &rect);
}

// Leaves out the blank column after the last letter, which would push centred text to the left:
// "BACK" at size 2 is 4 * 6 * 2 - 2 = 46 pixels.
int32_t TextWidth(const char* text, int32_t size) {
    return int32_t(std::strlen(text)) * kAdvance * size - size;
}

void DrawText(SDL_Renderer* renderer, const char* text, int32_t x, int32_t y, int32_t size) {
    // x moves on even when there is no glyph, which is what gives a space its width.
    for (const char* c = text; *c; ++c, x += kAdvance * size) {
        const Glyph* glyph = GlyphOf(*c);
        if (!glyph) continue;
        for (int32_t row = 0; row < kGlyphHeight; ++row) {
            for (int32_t column = 0; column < kGlyphWidth; ++column) {
                if (glyph->rows[row][column] != '#') continue;
                Fill(renderer, {x + column * size, y + row * size, size, size});
            }
        }
    }
}

// "F1" at size 2 is 22 by 14 pixels, so in a 66 by 26 soft key it starts 22 pixels in and 6 down.
void DrawCentred(SDL_Renderer* renderer, const char* text, const FrameRect& area, int32_t size) {
    DrawText(renderer, text, area.x + (area.w - TextWidth(text, size)) / 2,
             area.y + (area.h - kGlyphHeight * size) / 2, size);
}

// A filled triangle pointing the arrow's way, line by line.
void DrawArrow(SDL_Renderer* renderer, KeyMark mark, const FrameRect& area) {
    // In a 36-pixel key reach is 9, giving ten lines from 1 to 19 pixels long; for Up they run
    // from 4 above the centre to 5 below it.
    int32_t cx = area.x + area.w / 2, cy = area.y + area.h / 2, reach = area.w / 4;
    for (int32_t i = 0; i <= reach; ++i) {
        int32_t half = i;  // the triangle widens from its tip
        switch (mark) {
            case KeyMark::Up:
                SDL_RenderDrawLine(renderer, cx - half, cy - reach / 2 + i, cx + half,
                                   cy - reach / 2 + i);
                break;
            case KeyMark::Down:
                SDL_RenderDrawLine(renderer, cx - half, cy + reach / 2 - i, cx + half,
                                   cy + reach / 2 - i);
                break;
            case KeyMark::Left:
                SDL_RenderDrawLine(renderer, cx - reach / 2 + i, cy - half, cx - reach / 2 + i,
                                   cy + half);
                break;
            case KeyMark::Right:
                SDL_RenderDrawLine(renderer, cx + reach / 2 - i, cy - half, cx + reach / 2 - i,
                                   cy + half);
                break;
            default:
                return;
        }
    }
}

void DrawKey(SDL_Renderer* renderer, const FrameKey& key, bool lit) {
    SetColour(renderer, lit ? kLit : kKey);
    Fill(renderer, key.area);
    // Ink has to be set after the fill, because both use the renderer's one current colour.
    SetColour(renderer, kInk);
    switch (key.mark) {
        case KeyMark::SoftLeft:
            DrawCentred(renderer, "F1", key.area, 2);
            break;
        case KeyMark::SoftRight:
            DrawCentred(renderer, "F2", key.area, 2);
            break;
        case KeyMark::Action:
            DrawCentred(renderer, "OK", key.area, 2);
            break;
        case KeyMark::Back:
            DrawCentred(renderer, "BACK", key.area, 2);
            break;
        default:
            DrawArrow(renderer, key.mark, key.area);
            break;
    }
}

}  // namespace

// The keys stand in a column beside the screen, so that the window is hardly taller than the
// screen itself and fits a laptop's display at the default scale.
PhoneFrame LayOutPhone(int32_t width, int32_t height, int32_t scale) {
    PhoneFrame frame;
    frame.screen = {kMargin, kMargin, width * scale, height * scale};
    // For a 240x320 screen at scale 1 the panel starts at 12 + 240 + 12 = 264, and the window
    // becomes 264 + 140 + 12 = 416 wide.
    const int32_t px = frame.screen.x + frame.screen.w + kMargin;
    const int32_t softWidth = (kPanelWidth - kGap) / 2;
    int32_t y = kMargin;
    frame.keys.push_back({VK_F1, KeyMark::SoftLeft, {px, y, softWidth, kSoftKeyHeight}});
    frame.keys.push_back(
        {VK_F2, KeyMark::SoftRight, {px + kPanelWidth - softWidth, y, softWidth, kSoftKeyHeight}});
    y += kSoftKeyHeight + kGap + 4;
    // Centres the middle column of the cross in the panel. With px = 264 it is at 316, so Left
    // starts at 276 and Right ends at 392, inside the panel's 264 to 404.
    const int32_t cx = px + kPanelWidth / 2 - kNavKey / 2;
    frame.keys.push_back({VK_UP, KeyMark::Up, {cx, y, kNavKey, kNavKey}});
    frame.keys.push_back({VK_LEFT, KeyMark::Left, {cx - kNavStep, y + kNavStep, kNavKey, kNavKey}});
    frame.keys.push_back({VK_RETURN, KeyMark::Action, {cx, y + kNavStep, kNavKey, kNavKey}});
    frame.keys.push_back(
        {VK_RIGHT, KeyMark::Right, {cx + kNavStep, y + kNavStep, kNavKey, kNavKey}});
    frame.keys.push_back({VK_DOWN, KeyMark::Down, {cx, y + 2 * kNavStep, kNavKey, kNavKey}});
    y += 2 * kNavStep + kNavKey + kGap + 4;
    frame.keys.push_back({VK_ESCAPE, KeyMark::Back, {px, y, kPanelWidth, kSoftKeyHeight}});
    const int32_t keysBottom = y + kSoftKeyHeight;
    frame.width = px + kPanelWidth + kMargin;
    const int32_t legendWidth = frame.width - 2 * kMargin;
    // The legend is 257 pixels wide at size 1. A 416-pixel window leaves 392, so size 1; the same
    // screen at scale 2 leaves 632, so size 2.
    int32_t size = std::clamp(legendWidth / TextWidth(kLegend, 1), 1, 2);
    frame.legend = {kMargin, frame.screen.y + frame.screen.h + kGap, legendWidth,
                    kGlyphHeight * size};
    // Either column can be the taller one, so the lower bottom edge decides the height.
    frame.height = std::max(frame.legend.y + frame.legend.h, keysBottom) + kMargin;
    return frame;
}

// The result points into frame.keys, so it holds only while that vector is unchanged. A point in
// the gap between two keys gives nullptr.
const FrameKey* KeyAt(const PhoneFrame& frame, int32_t x, int32_t y) {
    for (const FrameKey& key : frame.keys) {
        if (key.area.Contains(x, y)) return &key;
    }
    return nullptr;
}

void DrawPhone(SDL_Renderer* renderer, const PhoneFrame& frame, const std::vector<uint32_t>& lit) {
    SetColour(renderer, kBody);
    // This paints over the screen area too, so the caller must draw the screen's pixels after this
    // call.
    SDL_RenderClear(renderer);
    for (const FrameKey& key : frame.keys) {
        DrawKey(renderer, key, std::find(lit.begin(), lit.end(), key.virtualKey) != lit.end());
    }
    SetColour(renderer, kInk);
    // Dividing gives back the size LayOutPhone chose, since it made the legend exactly one glyph
    // row high.
    DrawCentred(renderer, kLegend, frame.legend, frame.legend.h / kGlyphHeight);
}

std::string PhoneTitle(const char* root) {
    std::string title = "Belltide \xE2\x80\x94 handset";
    if (root && *root) title += std::string(" ") + root;
    return title;
}

}  // namespace handset
