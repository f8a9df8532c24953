/*
 * Turns a phone profile into a small dot picture and paints it. MarkOfProfile picks a SoundMark
 * from the profile's name or, for other names, from its volume and vibration. DrawSoundMark looks
 * up that mark's rows through RowsOf and sets the pixels one by one. The pictures are constant
 * text tables, so nothing is kept between calls.
 */
#include "platform/ui/shell/status_marks.h"

#include "platform/ui/gdi.h"

namespace handset {
namespace {

using Rows = const char* const[kSoundMarkHeight];

// '#' ink, 'r' the red of a strike-through, anything else left as it is.
constexpr Rows kSpeaker = {
    ".....#........", "....##........", "...###........", "######.#......",
    "######..#.....", "######..#.....", "######..#.....", "######.#......",
    "...###........", "....##........", ".....#........",
};
// A drawing needs exactly kSoundMarkHeight rows of kSoundMarkWidth characters. The rows are plain
// pointers, so the compiler does not catch a short row, and DrawSoundMark would read past its end.
constexpr Rows kLoud = {
    ".....#...#....", "....##....#...", "...###.....#..", "######.#...#..",
    "######..#...#.", "######..#...#.", "######..#...#.", "######.#...#..",
    "...###.....#..", "....##....#...", ".....#...#....",
};
// The cross of 'r' dots covers columns 7 to 11 of rows 3 to 7, to the right of the speaker, and
// stays red whatever ink is asked for.
constexpr Rows kSilent = {
    ".....#........", "....##........", "...###........", "######.r...r..",
    "######..r.r...", "######...r....", "######..r.r...", "######.r...r..",
    "...###........", "....##........", ".....#........",
};
// The body fills columns 4 to 9; the dots on both sides of it are the shaking.
constexpr Rows kVibrate = {
    "....######....", "....#....#....", ".#..#....#..#.", "#...#....#...#",
    ".#..#....#..#.", "#...#....#...#", ".#..#....#..#.", "#...#....#...#",
    "....#....#....", "....#.##.#....", "....######....",
};
// A ring around a letter A.
constexpr Rows kAutomatic = {
    "....#####.....", "..##.....##...", ".#....#....#..", ".#...#.#...#..",
    "#...#...#...#.", "#...#####...#.", "#...#...#...#.", ".#..#...#..#..",
    ".#.........#..", "..##.....##...", "....#####.....",
};
// The two blank rows keep the table at full height, as DrawSoundMark reads every row.
constexpr Rows kHeadset = {
    "....######....", "...#......#...", "..#........#..", ".#..........#.",
    ".#..........#.", "###........###", "###........###", "###........###",
    "###........###", "..............", "..............",
};
constexpr Rows kCar = {
    "..............", "...########...", "..#...#....#..", ".#....#.....#.",
    "##############", "##############", "##############", "###.######.###",
    "..###....###..", "..###....###..", "..............",
};

// The tables are static, so the pointer stays valid. None has no picture and gives null, which the
// caller must check.
const Rows* RowsOf(SoundMark mark) {
    switch (mark) {
        case SoundMark::Speaker:
            return &kSpeaker;
        case SoundMark::Loud:
            return &kLoud;
        case SoundMark::Silent:
            return &kSilent;
        case SoundMark::Vibrate:
            return &kVibrate;
        case SoundMark::Automatic:
            return &kAutomatic;
        case SoundMark::Headset:
            return &kHeadset;
        case SoundMark::Car:
            return &kCar;
        case SoundMark::None:
            break;
    }
    return nullptr;
}

struct Named {
    const char* name;
    SoundMark mark;
};
// The match is exact and case-sensitive: "silent" is not found here and is judged by its volume
// instead.
constexpr Named kPhoneProfiles[] = {
    {"Normal", SoundMark::Speaker},
    {"Silent", SoundMark::Silent},
    {"Meeting", SoundMark::Vibrate},
    {"Loud", SoundMark::Loud},
    {"Automatic", SoundMark::Automatic},
    {"Headset", SoundMark::Headset},
    {"Car", SoundMark::Car},
};

}  // namespace

// A listed name wins over the settings: "Silent" with volume 5 still gives Silent. For other names
// vibrate counts only at volume 0, so volume 3 with vibration gives Speaker, and 4 or more gives
// Loud.
SoundMark MarkOfProfile(std::string_view name, uint32_t ringVolume, bool vibrate) {
    for (const Named& profile : kPhoneProfiles) {
        if (name == profile.name) return profile.mark;
    }
    if (ringVolume == 0) return vibrate ? SoundMark::Vibrate : SoundMark::Silent;
    return ringVolume >= 4 ? SoundMark::Loud : SoundMark::Speaker;
}

void DrawSoundMark(HDC dc, int x, int y, SoundMark mark, COLORREF ink, int scale) {
    const Rows* rows = RowsOf(mark);
    if (rows == nullptr || scale < 1) return;
    const COLORREF red = RGB(230, 40, 40);
    for (int row = 0; row < kSoundMarkHeight; ++row) {
        for (int column = 0; column < kSoundMarkWidth; ++column) {
            const char dot = (*rows)[row][column];
            // Other dots are skipped, not painted, so the background shows through.
            if (dot != '#' && dot != 'r') continue;
            const COLORREF colour = dot == 'r' ? red : ink;
            // Each dot becomes a square: at scale 2 with x 10 and y 20, column 7 of row 3 fills
            // pixels 24 to 25 across and 26 to 27 down.
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    SetPixel(dc, x + column * scale + dx, y + row * scale + dy, colour);
        }
    }
}

}  // namespace handset
