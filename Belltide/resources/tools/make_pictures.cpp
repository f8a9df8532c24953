// Draws the application's profile pictures and its icon and writes them as 24-bit BMP files:
//   make_pictures OUTPUT_FOLDER
// Each picture is a round blue button with a white motif on the transparent colour
// RGB(111, 254, 12). The selected picture of a pair is shaded darker and rimmed in white so
// it stands out on the highlight background. The button's own edge is not blended with the
// transparent colour (that would leave a green fringe); everything inside it is smoothed by
// 4 x 4 supersampling.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Channels are kept as doubles on the 0 to 255 scale, so Draw can add up samples and divide
// without losing fractions; WriteBmp rounds to bytes at the very end.
struct Color {
    double r, g, b;
};
constexpr Color kTransparent{111, 254, 12};
constexpr Color kWhite{255, 255, 255};
constexpr Color kStrike{220, 30, 30};

struct Point {
    double x, y;
};

// Projects p onto the line through a and b, where t is 0 at a and 1 at b. Clamping t makes a point
// beyond an end measure to that end, which gives strokes round caps. The two ends must differ,
// because their squared distance is the divisor.
double DistanceToSegment(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// `width` is the full stroke width, so a point counts when it lies within half of it from some
// segment. Fewer than two points draw nothing; writing the test as i + 1 < size avoids an unsigned
// wrap for an empty list.
bool OnPolyline(Point p, const std::vector<Point>& points, double width) {
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        if (DistanceToSegment(p, points[i], points[i + 1]) <= width / 2) return true;
    }
    return false;
}

// Even-odd test: each edge crossed by a ray going right from p flips the answer. j starts at the
// last vertex, so the closing edge is included and the list need not repeat its first point.
bool InPolygon(Point p, const std::vector<Point>& points) {
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Point& a = points[i];
        const Point& b = points[j];
        // The first half holds only when the edge's ends lie on different sides of p's height.
        // That skips horizontal edges, so the division never sees a zero height, and counts a
        // vertex shared by two edges correctly.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

// A ring piece around `c` of radius r, opening to the right between -spread and +spread.
bool OnArc(Point p, Point c, double r, double width, double spread) {
    // Angle 0 points right from c, and the spread is in radians: 0.8 is about 46 degrees above and
    // below that direction.
    double angle = std::atan2(p.y - c.y, p.x - c.x);
    return std::fabs(std::hypot(p.x - c.x, p.y - c.y) - r) <= width / 2 &&
           std::fabs(angle) <= spread;
}

// The motifs, in picture coordinates of a 28 x 28 picture (0..28). True where white.
using Motif = std::function<bool(Point)>;

bool Speaker(Point p, double shift) {
    // Moving the sample left by `shift` moves the drawing right by the same amount: with shift 3
    // the body, 6.5 to 10 wide, appears at 9.5 to 13.
    Point q{p.x - shift, p.y};
    bool body = q.x >= 6.5 && q.x <= 10 && q.y >= 11 && q.y <= 17;
    bool cone = InPolygon(q, {{10, 11}, {15, 6.5}, {15, 21.5}, {10, 17}});
    return body || cone;
}

bool SpeakerWaves(Point p, int waves, double width) {
    for (int i = 0; i < waves; ++i) {
        // The centre radii are 3.8, 6.7 and 9.6. At stroke width 1.8 this leaves gaps of 1.1
        // between waves, and the outermost reaches x = 14.5 + 9.6 + 0.9 = 25, still inside the
        // button's edge at 27.
        if (OnArc(p, {14.5, 14}, 3.8 + 2.9 * i, width, 0.8)) return true;
    }
    return false;
}

const Motif kSilent = [](Point p) { return Speaker(p, 3); };
const Motif kNormal = [](Point p) { return Speaker(p, 0) || SpeakerWaves(p, 1, 1.6); };
const Motif kLoud = [](Point p) { return Speaker(p, -1) || SpeakerWaves(p, 3, 1.8); };
// The crossbar starts inside the legs: at y 16.5 the left leg's centre line is at x 10.33, and the
// leg extends 1.4 to each side of it, so the bar's start at 10.8 leaves no gap.
const Motif kLetterA = [](Point p) {
    return OnPolyline(p, {{8.5, 21.5}, {14, 6.5}, {19.5, 21.5}}, 2.8) ||
           OnPolyline(p, {{10.8, 16.5}, {17.2, 16.5}}, 2.4);
};
const Motif kLetterU = [](Point p) {
    bool sides = OnPolyline(p, {{9.5, 6.5}, {9.5, 16}}, 2.8) ||
                 OnPolyline(p, {{18.5, 6.5}, {18.5, 16}}, 2.8);
    // The lower half of a ring of radius 4.5 around (14, 16). It joins the sides exactly, as 14 -
    // 4.5 = 9.5 and 14 + 4.5 = 18.5, and its half width 1.4 is half of their 2.8.
    bool bottom = p.y >= 16 && std::fabs(std::hypot(p.x - 14, p.y - 16) - 4.5) <= 1.4;
    return sides || bottom;
};
const Motif kMeeting = [](Point p) {
    // A rounded rectangle: points within 1.5 of an inner box with half sizes 2.5 and 7. That gives
    // half sizes of 4 and 8.5, matching the outer limits of 10 to 18 and 5.5 to 22.5.
    bool body = p.x >= 10 && p.x <= 18 && p.y >= 5.5 && p.y <= 22.5 &&
                std::hypot(std::fmax(0.0, std::fabs(p.x - 14) - 2.5),
                           std::fmax(0.0, std::fabs(p.y - 14) - 7)) <= 1.5;
    bool screen = p.x >= 11.5 && p.x <= 16.5 && p.y >= 8 && p.y <= 14;
    bool keys = p.y >= 16 && p.y <= 20.5 && std::fmod(p.x - 11.5, 2) < 1.0 &&
                std::fmod(p.y - 16, 2) < 1.0 && p.x <= 17;
    // The two zigzags mirror each other about x = 14, so matching x values add up to 28. Change
    // them together.
    bool left = OnPolyline(p, {{7.5, 9}, {5.5, 11.5}, {7.5, 14}, {5.5, 16.5}, {7.5, 19}}, 1.3);
    bool right =
        OnPolyline(p, {{20.5, 9}, {22.5, 11.5}, {20.5, 14}, {22.5, 16.5}, {20.5, 19}}, 1.3);
    // The screen and keys are holes in the white body; Sample leaves the button's gradient visible
    // there.
    return (body && !screen && !keys) || left || right;
};
bool SilentStrike(Point p) {
    return DistanceToSegment(p, {6.5, 20.5}, {21.5, 7.5}) <= 1.2;
}
// The same line as SilentStrike but wider, so 0.8 of dark border remains on each side of the red
// bar and separates it from the white speaker.
bool SilentStrikeEdge(Point p) {
    return DistanceToSegment(p, {6.5, 20.5}, {21.5, 7.5}) <= 2.0;
}

// Holds size * size pixels; the pixel in column x of row y is at y * size + x.
struct Picture {
    int size;
    std::vector<Color> pixels;  // top row first
};

struct Style {
    Color light, dark;  // the button's gradient, top left to bottom right
    Color rim;
    double rimWidth;
};
constexpr Style kNormalStyle{{95, 155, 240}, {20, 70, 175}, {10, 40, 115}, 1.0};
constexpr Style kSelectedStyle{{45, 100, 200}, {8, 35, 115}, {255, 255, 255}, 1.4};

// The colour of one sample inside the button, or false when the sample is outside it.
bool Sample(Point p, double size, const Style& style, const Motif& motif, bool strike, Color* out) {
    // For the 32-pixel icon the scale is 0.875, so its centre (16, 16) maps to the motif centre
    // (14, 14).
    double scale = 28.0 / size;  // motifs are drawn in 28 x 28 coordinates
    Point m{p.x * scale, p.y * scale};
    // One pixel stays free around the button: a 28-pixel picture has radius 13.
    double c = size / 2, radius = size / 2 - 1.0;
    double d = std::hypot(p.x - c, p.y - c);
    if (d > radius) return false;
    // t runs from 0 in the top left corner to 1 in the bottom right. The round button covers only
    // about 0.17 to 0.83 of that range, so neither end colour appears pure.
    double t = ((p.x + p.y) / (2 * size));
    Color color{style.light.r + (style.dark.r - style.light.r) * t,
                style.light.g + (style.dark.g - style.light.g) * t,
                style.light.b + (style.dark.b - style.light.b) * t};
    // From here on later layers cover earlier ones: rim, motif, the strike's dark border, then the
    // red strike. The border must come before the red, since its area contains the red one.
    if (d > radius - style.rimWidth) color = style.rim;
    if (motif(m)) color = kWhite;
    if (strike && SilentStrikeEdge(m)) color = style.dark;
    if (strike && SilentStrike(m)) color = kStrike;
    *out = color;
    return true;
}

Picture Draw(int size, const Style& style, const Motif& motif, bool strike) {
    Picture picture{size, std::vector<Color>(size_t(size * size), kTransparent)};
    constexpr int kSub = 4;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Color sum{0, 0, 0};
            int inside = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Samples sit at the centres of the 4 x 4 cells, at 0.125, 0.375, 0.625 and
                    // 0.875 of the pixel.
                    Point p{x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub};
                    Color c;
                    if (!Sample(p, size, style, motif, strike, &c)) continue;
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                    ++inside;
                }
            }
            // With 16 samples, 7 inside leave the pixel transparent and 8 make it solid. This also
            // keeps the division below away from zero.
            if (inside * 2 < kSub * kSub) continue;  // mostly outside: transparent
            // Dividing by the inside count alone keeps the key colour out of the average.
            picture.pixels[size_t(y * size + x)] = {sum.r / inside, sum.g / inside, sum.b / inside};
        }
    }
    return picture;
}

void PutLittleEndian(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    // Lowest byte first: 2835 is 0x0B13 and is written as 13 0B 00 00 in hexadecimal.
    for (int i = 0; i < bytes; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

// A bottom-up 24-bit BMP with a 40-byte info header; rows padded to 4 bytes.
bool WriteBmp(const std::string& path, const Picture& picture) {
    // Rounds the row length up to a multiple of 4: 28 pixels give 84 bytes and need no padding,
    // while 30 pixels would give 90 and be padded to 92.
    const uint32_t stride = (uint32_t(picture.size) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * uint32_t(picture.size);
    std::vector<uint8_t> bytes;
    bytes.push_back('B');
    bytes.push_back('M');
    PutLittleEndian(&bytes, 14 + 40 + imageSize, 4);
    PutLittleEndian(&bytes, 0, 4);
    // The pixels follow the two headers directly, at byte 54, as a 24-bit picture has no colour
    // table.
    PutLittleEndian(&bytes, 14 + 40, 4);
    PutLittleEndian(&bytes, 40, 4);
    PutLittleEndian(&bytes, uint32_t(picture.size), 4);
    PutLittleEndian(&bytes, uint32_t(picture.size), 4);
    PutLittleEndian(&bytes, 1, 2);
    PutLittleEndian(&bytes, 24, 2);
    PutLittleEndian(&bytes, 0, 4);  // no compression
    PutLittleEndian(&bytes, imageSize, 4);
    PutLittleEndian(&bytes, 2835, 4);  // 72 dpi
    PutLittleEndian(&bytes, 2835, 4);
    PutLittleEndian(&bytes, 0, 4);
    PutLittleEndian(&bytes, 0, 4);
    // The positive height in the header means the bottom row is stored first, so the rows are
    // written in reverse.
    for (int y = picture.size - 1; y >= 0; --y) {
        for (int x = 0; x < picture.size; ++x) {
            const Color& c = picture.pixels[size_t(y * picture.size + x)];
            // BMP stores blue, green, red. The key colour consists of whole numbers, so rounding
            // leaves it exactly equal to kTransparentColour, which the drawing code compares with.
            bytes.push_back(uint8_t(std::lround(c.b)));
            bytes.push_back(uint8_t(std::lround(c.g)));
            bytes.push_back(uint8_t(std::lround(c.r)));
        }
        for (uint32_t pad = uint32_t(picture.size) * 3; pad < stride; ++pad) bytes.push_back(0);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so the file is closed even after a short write. Its
    // result counts too, because buffered bytes may fail only then.
    return std::fclose(file) == 0 && written;
}

// The application's icon: a bell on the button.
const Motif kBell = [](Point p) {
    // The parts overlap on purpose: the dome is 9 to 19 wide at y 11, where the skirt begins with
    // the same width, and the lip starts at 18.5, before the skirt ends at 19.
    bool dome = std::hypot(p.x - 14, p.y - 11) <= 5;
    bool skirt = InPolygon(p, {{9, 11}, {19, 11}, {21, 19}, {7, 19}});
    bool lip = p.x >= 6 && p.x <= 22 && p.y >= 18.5 && p.y <= 20.5;
    bool clapper = std::hypot(p.x - 14, p.y - 22) <= 1.8;
    bool knob = std::hypot(p.x - 14, p.y - 5.5) <= 1.3;
    return dome || skirt || lip || clapper || knob;
};

// `motif` points at one of the constants above and must not be null, since main dereferences it.
struct Pair {
    int normalId, selectedId;
    const Motif* motif;
    bool strike;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // These pairs must agree with PicturesForProfile and with the file names in the resource
    // table.
    const Pair pairs[] = {
        {128, 140, &kSilent, true},   {130, 135, &kLetterA, false}, {131, 136, &kLoud, false},
        {132, 137, &kMeeting, false}, {134, 139, &kNormal, false},  {133, 138, &kLetterU, false},
    };
    bool ok = true;
    for (const Pair& pair : pairs) {
        // &= evaluates its right side even when ok is already false, so one failed file does not
        // stop the others. The folder must exist already, as fopen creates none.
        ok &= WriteBmp(folder + "/bitmap_" + std::to_string(pair.normalId) + ".bmp",
                       Draw(28, kNormalStyle, *pair.motif, pair.strike));
        ok &= WriteBmp(folder + "/bitmap_" + std::to_string(pair.selectedId) + ".bmp",
                       Draw(28, kSelectedStyle, *pair.motif, pair.strike));
    }
    ok &= WriteBmp(folder + "/icon_100.bmp", Draw(32, kNormalStyle, kBell, false));
    if (!ok) std::fprintf(stderr, "make_pictures: cannot write into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
