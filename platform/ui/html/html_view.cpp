/*
 * Shows one local HTML page in a window and scrolls it. A navigate message turns the address into
 * a device path, reads the file, builds a document from it and lays that out at the client width;
 * painting draws the document shifted up by the scroll offset. The state of a window hangs off its
 * user data from WM_CREATE to WM_DESTROY, and handlers check for null outside that span. The
 * window class must be registered before a control can be created.
 */
#include "platform/ui/html/html_view.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/kernel/device.h"
#include "platform/ui/gdi.h"
#include "platform/ui/html/default_style.h"
#include "platform/ui/html/html_container.h"

namespace handset {
namespace {

constexpr int kLineStep = 14;

// The container is declared before the document, so the document is destroyed first, while the
// container it was built with still exists.
struct ViewState {
    HtmlContainer container;
    litehtml::document::ptr document;
    std::string address;
    int scroll = 0;
};

// Built at first use and never freed, so the context outlives the documents of every viewer and
// the default style sheet is parsed only once.
litehtml::context& SharedContext() {
    static litehtml::context* context = [] {
        auto* c = new litehtml::context();
        c->load_master_stylesheet(DefaultStyleSheet());
        return c;
    }();
    return *context;
}

ViewState* StateOf(HWND w) {
    return reinterpret_cast<ViewState*>(GetWindowLongPtr(w, GWL_USERDATA));
}

// Makes text fit to stand between tags: "a<b" becomes "a&lt;b". Quotes pass unchanged, so the
// result does not suit an attribute value.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// What the viewer shows for an address it cannot open.
std::string MissingPage(const std::string& address) {
    return "<html><body><h3>The page cannot be displayed</h3><p>" + Escaped(address) +
           "</p></body></html>";
}

// Fits the document to the client area and pulls the scroll offset back into range. With a
// document 1000 pixels high in a client of 300, an offset of 900 becomes 700; a document shorter
// than the client gives 0.
void Layout(HWND w, ViewState* s) {
    RECT client;
    GetClientRect(w, &client);
    s->container.SetViewSize(client.right, client.bottom);
    if (s->document) s->document->render(std::max<int>(client.right, 1));
    int most = s->document ? std::max(0, s->document->height() - int(client.bottom)) : 0;
    s->scroll = std::clamp(s->scroll, 0, most);
}

// A null address leaves the current page alone. An address that cannot be opened still replaces
// the page, with the message page, and returns false.
bool Navigate(HWND w, ViewState* s, const char* address) {
    if (!address) return false;
    s->address = address;
    s->scroll = 0;
    std::string devicePath, html;
    bool found =
        DevicePathOfAddress(s->address, &devicePath) && ReadDeviceDocument(devicePath, &html);
    if (!found) html = MissingPage(s->address);
    size_t folderEnd = devicePath.find_last_of("\\/");
    // Must be set before the document is built, because the library asks for linked style sheets
    // while parsing. The separator is kept: "\Windows\a.html" gives "\Windows\". After a failed
    // read the folder is emptied, so that of the previous page does not linger.
    s->container.SetBaseFolder(found && folderEnd != std::string::npos
                                   ? devicePath.substr(0, folderEnd + 1)
                                   : std::string());
    s->document.reset();
    s->document = litehtml::document::createFromUTF8(html.c_str(), &s->container, &SharedContext());
    Layout(w, s);
    InvalidateRect(w, nullptr, true);
    return found;
}

void Paint(HWND w) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(w, &paint);
    if (!dc) return;
    ViewState* s = StateOf(w);
    RECT client;
    GetClientRect(w, &client);
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (s && s->document) {
        litehtml::position clip(0, 0, client.right, client.bottom);
        s->document->draw(reinterpret_cast<litehtml::uint_ptr>(dc), 0, -s->scroll, &clip);
    }
    EndPaint(w, &paint);
}

// Returns true for a scrolling key even when the offset is already at its limit, and false for
// other keys, so the caller can pass those on.
bool Scroll(HWND w, ViewState* s, uint32_t key) {
    RECT client;
    GetClientRect(w, &client);
    // A page is one line short of the client height, so a strip of the old view stays visible: 300
    // gives 286. In a very low window it is still one line.
    int page = std::max<int>(client.bottom - kLineStep, kLineStep);
    int most = s->document ? std::max(0, s->document->height() - int(client.bottom)) : 0;
    int next = s->scroll;
    switch (key) {
        case VK_UP:
            next -= kLineStep;
            break;
        case VK_DOWN:
            next += kLineStep;
            break;
        case VK_PRIOR:
            next -= page;
            break;
        case VK_NEXT:
            next += page;
            break;
        case VK_HOME:
            next = 0;
            break;
        case VK_END:
            next = most;
            break;
        default:
            return false;
    }
    next = std::clamp(next, 0, most);
    if (next != s->scroll) {
        s->scroll = next;
        InvalidateRect(w, nullptr, true);
    }
    return true;
}

LRESULT HtmlViewProc(HWND w, uint32_t code, WPARAM wParam, LPARAM lParam) {
    ViewState* s = StateOf(w);
    switch (code) {
        case WM_CREATE:
            SetWindowLongPtr(w, GWL_USERDATA, reinterpret_cast<intptr_t>(new ViewState()));
            return 0;
        case WM_DESTROY:
            delete s;
            SetWindowLongPtr(w, GWL_USERDATA, 0);
            return 0;
        case WM_PAINT:
            Paint(w);
            return 0;
        // Claims the erasing as done, since Paint fills the whole client area with white itself.
        case WM_ERASEBKGND:
            return 1;
        case WM_SIZE:
            if (s) Layout(w, s);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_KEYDOWN:
            if (s && Scroll(w, s, uint32_t(wParam))) return 0;
            // Soft keys belong to the bar of the window around the viewer.
            if ((wParam == VK_F1 || wParam == VK_F2) && GetParent(w))
                SendMessage(GetParent(w), code, wParam, lParam);
            return 0;
        case DTM_NAVIGATE:
            // The address is copied into the state, so the sender's buffer is needed only during
            // the call.
            return s ? Navigate(w, s, reinterpret_cast<const char*>(lParam)) : 0;
        case DTM_DOCUMENTHEIGHT:
            return s && s->document ? s->document->height() : 0;
        case DTM_SCROLLPOS:
            return s ? s->scroll : 0;
        default:
            return DefWindowProc(w, code, wParam, lParam);
    }
}

}  // namespace

bool InitHTMLControl(HINSTANCE) {
    WNDCLASS existing;
    if (GetClassInfo(nullptr, WC_HTML, &existing)) return true;
    WNDCLASS windowClass;
    windowClass.windowProc = HtmlViewProc;
    windowClass.className = WC_HTML;
    windowClass.background = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    return RegisterClass(&windowClass);
}

bool DevicePathOfAddress(const std::string& address, std::string* devicePath) {
    constexpr std::string_view kScheme = "file://";
    if (address.size() < kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i]) return false;
    *devicePath = address.substr(kScheme.size());
    return !devicePath->empty();
}

}  // namespace handset
