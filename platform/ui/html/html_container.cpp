/*
 * Carries out litehtml's requests to measure and draw by means of the window system's device
 * contexts, fonts and brushes. The library holds fonts and contexts as plain integers: create_font
 * hands out a heap record, the text callbacks cast it back, and delete_font ends its life.
 * Measuring goes through one screen context held as long as the container, while drawing uses the
 * context passed with each call. Code that selects a font puts the previous one back. Imported
 * style sheets are read through ReadDeviceDocument, which bounds their size.
 */
#include "platform/ui/html/html_container.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/kernel/device.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

// What a litehtml font handle points to. Ascent and height are stored at creation so that drawing
// can place decorations and list numbers without fetching the metrics again.
struct HtmlFont {
    HFONT font = nullptr;
    unsigned int decoration = 0;
    int ascent = 0;
    int height = 0;
};

HtmlFont* FontOf(litehtml::uint_ptr font) {
    return reinterpret_cast<HtmlFont*>(font);
}
HDC DcOf(litehtml::uint_ptr hdc) {
    return reinterpret_cast<HDC>(hdc);
}
COLORREF ColourOf(const litehtml::web_color& c) {
    return RGB(c.red, c.green, c.blue);
}

// The first family of a CSS font list, without quotes; generic names become DejaVu faces.
std::string FirstFamily(const char* list) {
    std::string names = list ? list : "";
    // Without a comma the whole list is taken. For 'Segoe UI', sans-serif the result is Segoe UI:
    // quotes go, outer spaces are trimmed and inner ones stay.
    std::string first = names.substr(0, names.find(','));
    first.erase(std::remove(first.begin(), first.end(), '"'), first.end());
    first.erase(std::remove(first.begin(), first.end(), '\''), first.end());
    size_t begin = first.find_first_not_of(' '), end = first.find_last_not_of(' ');
    first = begin == std::string::npos ? "" : first.substr(begin, end - begin + 1);
    if (first.empty() || first == "sans-serif") return "DejaVu Sans";
    if (first == "serif") return "DejaVu Serif";
    if (first == "monospace") return "DejaVu Sans Mono";
    return first;
}

// Empty or negative sizes draw nothing. The brush is handed to FillRect and not selected, so it
// can be deleted straight away.
void FillArea(HDC dc, int x, int y, int w, int h, COLORREF colour) {
    if (w <= 0 || h <= 0) return;
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r{x, y, x + w, y + h};
    FillRect(dc, &r, brush);
    DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
}

}  // namespace

// The screen context is taken once and given back in the destructor; the font and width callbacks
// need it even when nothing is being drawn.
HtmlContainer::HtmlContainer() : measure_(GetDC(nullptr)) {}
HtmlContainer::~HtmlContainer() {
    ReleaseDC(nullptr, measure_);
}

litehtml::uint_ptr HtmlContainer::create_font(const litehtml::tchar_t* faceName, int size,
                                              int weight, litehtml::font_style italic,
                                              unsigned int decoration, litehtml::font_metrics* fm) {
    LOGFONT record;
    record.height = -std::max(size, 1);  // CSS sizes are em sizes
    record.weight = weight;
    record.italic = italic == litehtml::fontStyleItalic;
    std::string family = FirstFamily(faceName);
    // Copies at most 31 characters; the record's name starts zeroed, so the last byte remains a
    // terminator.
    std::strncpy(record.faceName, family.c_str(), LF_FACESIZE - 1);
    auto* font = new HtmlFont();
    font->font = CreateFontIndirect(&record);
    font->decoration = decoration;
    HFONT old = SelectObject(measure_, font->font);
    TEXTMETRIC metrics;
    GetTextMetrics(measure_, &metrics);
    SIZE x{};
    GetTextExtentPoint32(measure_, "x", &x);
    // The new font must be deselected here, because deleting a selected object is refused and
    // delete_font would then fail to free it.
    SelectObject(measure_, old);
    font->ascent = metrics.ascent;
    font->height = metrics.height;
    if (fm) {
        fm->height = metrics.height;
        fm->ascent = metrics.ascent;
        fm->descent = metrics.descent;
        // An estimate of half the ascent, never below 1: an ascent of 11 gives 5.
        fm->x_height = std::max(metrics.ascent / 2, 1);
        // With a decoration, litehtml is asked to draw the spaces as well, so that an underline
        // runs unbroken between words.
        fm->draw_spaces = decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

// Frees the window system's font before the record that holds its handle. The handle must not be
// used afterwards.
void HtmlContainer::delete_font(litehtml::uint_ptr font) {
    HtmlFont* f = FontOf(font);
    if (!f) return;
    if (f->font) DeleteObject(reinterpret_cast<HGDIOBJ>(f->font));
    delete f;
}

int HtmlContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) {
    HtmlFont* f = FontOf(font);
    if (!f || !text) return 0;
    HFONT old = SelectObject(measure_, f->font);
    SIZE size{};
    GetTextExtentPoint32(measure_, text, &size);
    SelectObject(measure_, old);
    return size.cx;
}

// The position is the top-left of the text, so the baseline lies one ascent below it. Background
// mode is set to transparent to keep what draw_background has painted behind the letters.
void HtmlContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text,
                              litehtml::uint_ptr font, litehtml::web_color color,
                              const litehtml::position& pos) {
    HtmlFont* f = FontOf(font);
    HDC dc = DcOf(hdc);
    if (!f || !dc || !text) return;
    HFONT old = SelectObject(dc, f->font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColourOf(color));
    TextOut(dc, pos.x, pos.y, text);
    SelectObject(dc, old);
    int width = text_width(text, font);
    // The decorations are bit flags and may both apply. With an ascent of 12 the underline is 13
    // pixels below the top and the strike-through 12 * 2 / 3 = 8.
    if (f->decoration & litehtml::font_decoration_underline)
        FillArea(dc, pos.x, pos.y + f->ascent + 1, width, 1, ColourOf(color));
    if (f->decoration & litehtml::font_decoration_linethrough)
        FillArea(dc, pos.x, pos.y + f->ascent * 2 / 3, width, 1, ColourOf(color));
}

// A point is 1/72 inch and the division truncates: at 96 dots per inch, 12 points give 16 pixels
// and 10 points give 13.
int HtmlContainer::pt_to_px(int pt) const {
    return pt * GetDeviceCaps(measure_, LOGPIXELSY) / 72;
}

void HtmlContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    HDC dc = DcOf(hdc);
    const litehtml::position& p = marker.pos;
    COLORREF colour = ColourOf(marker.color);
    switch (marker.marker_type) {
        case litehtml::list_style_type_none:
            return;
        // The circle is drawn as a hollow box made of four one-pixel strips; disc and square share
        // one filled box.
        case litehtml::list_style_type_circle:
            FillArea(dc, p.x, p.y, p.width, 1, colour);
            FillArea(dc, p.x, p.y + p.height - 1, p.width, 1, colour);
            FillArea(dc, p.x, p.y, 1, p.height, colour);
            FillArea(dc, p.x + p.width - 1, p.y, 1, p.height, colour);
            return;
        case litehtml::list_style_type_disc:
        case litehtml::list_style_type_square:
            FillArea(dc, p.x, p.y, p.width, p.height, colour);
            return;
        // Every other marker type is written as a decimal number with a full stop.
        default: {
            HtmlFont* f = FontOf(marker.font);
            if (!f) return;
            std::string number = std::to_string(marker.index) + ".";
            HFONT old = SelectObject(dc, f->font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, colour);
            SIZE size{};
            GetTextExtentPoint32(dc, number, &size);
            // Aligns the number with the right and bottom edges of the marker box, so that the
            // full stops line up: x 4, width 12 and a text width of 10 start it at 6.
            TextOut(dc, p.x + p.width - size.cx, p.y + p.height - f->height, number);
            SelectObject(dc, old);
        }
    }
}

void HtmlContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    // A fully transparent background must leave what lies beneath it untouched.
    if (bg.color.alpha == 0) return;
    const litehtml::position& box = bg.clip_box;
    FillArea(DcOf(hdc), box.x, box.y, box.width, box.height, ColourOf(bg.color));
}

void HtmlContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b,
                                 const litehtml::position& p, bool) {
    HDC dc = DcOf(hdc);
    // A side needs both a width and a visible style; the styles that pass are all drawn as solid
    // strips.
    auto shown = [](const litehtml::border& side) {
        return side.width > 0 && side.style != litehtml::border_style_none &&
               side.style != litehtml::border_style_hidden;
    };
    if (shown(b.top)) FillArea(dc, p.x, p.y, p.width, b.top.width, ColourOf(b.top.color));
    // The strip lies inside the box: with y 10, height 20 and border width 2 it starts at 28. The
    // left and right strips are drawn later and so own the corners.
    if (shown(b.bottom))
        FillArea(dc, p.x, p.bottom() - b.bottom.width, p.width, b.bottom.width,
                 ColourOf(b.bottom.color));
    if (shown(b.left)) FillArea(dc, p.x, p.y, b.left.width, p.height, ColourOf(b.left.color));
    if (shown(b.right))
        FillArea(dc, p.right() - b.right.width, p.y, b.right.width, p.height,
                 ColourOf(b.right.color));
}

// Works on single bytes. The cast to unsigned char is needed because toupper and tolower are
// undefined for negative values, which bytes above 0x7F become where char is signed.
void HtmlContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    if (tt == litehtml::text_transform_uppercase)
        for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    else if (tt == litehtml::text_transform_lowercase)
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    else if (tt == litehtml::text_transform_capitalize && !text.empty())
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
}

void HtmlContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                               litehtml::tstring&) {
    // Only a style sheet beside the document, by a plain relative name, is read.
    if (url.empty() || url.find("..") != std::string::npos || url.find(':') != std::string::npos ||
        url[0] == '/' || url[0] == '\\' || baseFolder_.empty())
        return;
    // The two parts are joined as they are, so the base folder must end with its own separator. If
    // reading fails, the text stays as the caller passed it.
    ReadDeviceDocument(baseFolder_ + url, &text);
}

void HtmlContainer::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, width_, height_);
}

// Width and height describe the viewer's area and the device sizes the whole screen, so media
// queries can tell them apart.
void HtmlContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    media.width = width_;
    media.height = height_;
    media.device_width = GetSystemMetrics(SM_CXSCREEN);
    media.device_height = GetSystemMetrics(SM_CYSCREEN);
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

// Returns the whole file or false; the output is assigned only on success, so a failed read leaves
// it unchanged.
bool ReadDeviceDocument(std::string_view devicePath, std::string* contents) {
    // Opened beneath the root in one walk (no second lookup of the name after a check);
    // O_NONBLOCK: opening a FIFO without a writer returns at once; fstat then refuses it.
    int fd = OpenDeviceFile(devicePath, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    // Checks the descriptor already opened: only regular files pass, and a size equal to the limit
    // is still accepted.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) <= kMaxDocumentBytes;
    std::string bytes;
    char buffer[16384];
    while (ok) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is repeated; zero bytes mark the normal end, and other
        // errors discard what was gathered.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(got));
        ok = bytes.size() <= kMaxDocumentBytes;  // the file may grow while it is read
    }
    ::close(fd);
    if (ok) *contents = std::move(bytes);
    return ok;
}

}  // namespace handset
