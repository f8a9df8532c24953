/*
 * Builds the gallery's sample screens, each by a function that fills a given window with controls
 * in a fixed state. Plain screens are complete when their builder returns. The menu, the message
 * box and the form run their own message loop, so their builders store the caller's callback in
 * gWhileShown and post a message before opening. That message is handled inside the modal loop,
 * where RunGalleryPicture or FormProc runs the callback while the screen is up and then has it
 * closed. The window's own procedure must therefore hand WM_USER + 1 and WM_USER + 2 to
 * RunGalleryPicture.
 */
#include "handset/uigallery/gallery_screens.h"

#include "platform/kernel/clock.h"
#include "platform/shell/message_box.h"
#include "platform/ui/controls/checkbox.h"
#include "platform/ui/controls/datetimepicker.h"
#include "platform/ui/controls/listbox.h"
#include "platform/ui/controls/listview.h"
#include "platform/ui/controls/static.h"
#include "platform/ui/controls/updown.h"
#include "platform/ui/gdi.h"
#include "platform/ui/html/html_view.h"
#include "platform/ui/shell/dialog.h"
#include "platform/ui/shell/popup_menu.h"
#include "platform/ui/shell/screen_message_box.h"

namespace handset {
namespace {

// The callback waiting for a modal screen to open. There is one slot, so only one modal screen can
// be pending at a time, and it must be filled before the message that uses it is posted.
void (*gWhileShown)() = nullptr;

// Creates a visible child at a position relative to the parent's client area. For a child window
// the menu argument of CreateWindowEx carries the control's id, hence the cast.
HWND Make(HWND parent, const char* cls, const char* text, uint32_t style, int x, int y, int w,
          int h, int id) {
    HWND child = CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    return child;
}

int Width(HWND window) {
    // A client rectangle starts at 0, so its right edge is also its width.
    RECT r;
    GetClientRect(window, &r);
    return r.right;
}

void BuildStatics(HWND w, void (*)()) {
    // Leaves a margin of 6 on both sides: a client area 240 wide gives 228, from 6 to 234.
    int width = Width(w) - 12;
    Make(w, WC_STATIC, "Static text wraps within its rectangle when the words do not fit one line.",
         SS_LEFT, 6, 6, width, 48, 1001);
    Make(w, WC_STATIC, "Centred label", SS_CENTER, 6, 58, width, 16, 1002);
    const char* days[] = {"Monday", "Tuesday", "Wednesday"};
    for (int k = 0; k < 3; ++k) {
        // The boxes sit at 82, 100 and 118 with ids 2501 to 2503. They are indented by 6 and
        // narrower by 6, so they end at the same right edge as the labels.
        HWND box = Make(w, WC_BUTTON, days[k], BS_AUTOCHECKBOX | WS_TABSTOP, 12, 82 + 18 * k,
                        width - 6, 16, 2501 + k);
        // Tuesday stays clear, so one picture shows both checked and unchecked boxes, and the
        // first box shows the focus.
        if (k != 1) SendMessage(box, BM_SETCHECK, BST_CHECKED, 0);
        if (k == 0) SetFocus(box);
    }
}

void BuildSpinner(HWND w, void (*)()) {
    int width = Width(w) - 12;
    Make(w, WC_STATIC, "Occurs", SS_LEFT, 6, 6, width, 16, 2403);
    HWND list = Make(w, WC_LISTBOX, "", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP, 12, 24,
                     width - 6, 18, 2203);
    // Placed over the right end of the list: with a client width of 240 the list runs from 12 to
    // 234 and the arrows from 220 to 234.
    Make(w, UPDOWN_CLASS, "", 0x277, 12 + width - 20, 24, 14, 18, 2303);
    for (const char* text : {"Next 24 hours", "Once", "Weekly"})
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Index 1 selects "Once", so the one visible row has an entry before it and one after it.
    SendMessage(list, LB_SETCURSEL, 1, 0);
    Make(w, WC_STATIC, "Status", SS_LEFT, 6, 48, width, 16, 2401);
    HWND status = Make(w, WC_LISTBOX, "", LBS_NOTIFY | WS_TABSTOP, 12, 66, width - 6, 18, 2201);
    Make(w, UPDOWN_CLASS, "", 0x277, 12 + width - 20, 66, 14, 18, 2301);
    for (const char* text : {"Off", "On"})
        SendMessage(status, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessage(status, LB_SETCURSEL, 1, 0);
    SetFocus(list);
}

void BuildPickers(HWND w, void (*)()) {
    int width = Width(w) - 12;
    SYSTEMTIME when;
    // A fixed moment instead of the clock, so the picture is the same on every run: the date shows
    // as 4/30/2025 and the time as 9:05 AM.
    when.year = 2025, when.month = 4, when.day = 30, when.hour = 9, when.minute = 5;
    Make(w, WC_STATIC, "Date", SS_LEFT, 6, 6, width, 16, 2405);
    HWND date = Make(w, DATETIMEPICK_CLASS, "", DTS_SHORTDATEFORMAT | WS_TABSTOP, 12, 24, width - 6,
                     18, 2205);
    SendMessage(date, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>("M/d/yyyy"));
    SendMessage(date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&when));
    Make(w, WC_STATIC, "Time", SS_LEFT, 6, 48, width, 16, 2404);
    HWND time =
        Make(w, DATETIMEPICK_CLASS, "", DTS_TIMEFORMAT | WS_TABSTOP, 12, 66, width - 6, 18, 2204);
    SendMessage(time, DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>("h:mm tt"));
    SendMessage(time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&when));
    SetFocus(date);
    // Sent rather than posted, so the key is handled before the builder returns, and after the
    // focus is set.
    SendMessage(date, WM_KEYDOWN, VK_RIGHT, 0);  // the day field shows the caret
}

void BuildList(HWND w, void (*)()) {
    RECT client;
    GetClientRect(w, &client);
    HWND list =
        Make(w, WC_LISTVIEW, "", LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER | WS_TABSTOP, 0, 0,
             client.right, client.bottom, 109);
    LVCOLUMN column;
    // A report view shows its items in columns, so one has to exist even though its header is
    // hidden.
    SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    const char* rows[] = {
        "Meeting  Mon-Fri 09:00",  "Normal  Mon-Fri 12:30",    "Silent  Once 4/30 22:00",
        "Loud  Next 24h 07:15",    "Normal  Weekly Sat 10:00", "Silent  Weekly Sun 23:00",
        "Meeting  Once 5/2 14:00", "Normal  Next 24h 18:45",   "Loud  Weekly Fri 17:30",
        "Silent  Once 5/9 08:00",  "Normal  Weekly Mon 06:00", "Meeting  Once 6/1 11:00",
        "Loud  Weekly Wed 19:00",  "Silent  Next 24h 23:30",   "Normal  Once 7/4 12:00"};
    int index = 0;
    for (const char* text : rows) {
        LVITEM item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = index;
        // The index is stepped only after it is stored, so iItem and lParam agree: 0 and 0 for the
        // first row, 1 and 1 for the second.
        item.lParam = index++;
        item.pszText = const_cast<char*>(text);
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
    LVITEM select;
    // The mask names the bits to change and the state gives their new values. Item 2 is the third
    // row, "Silent  Once 4/30 22:00".
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessage(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&select));
    SetFocus(list);
}

void BuildMenu(HWND w, void (*whileShown)()) {
    Make(w, WC_STATIC, "The right soft key opens this menu; grayed items do nothing.", SS_LEFT, 6,
         6, Width(w) - 12, 48, 1001);
    HMENU popup = CreatePopupMenu();
    AppendMenu(popup, MF_STRING | MF_GRAYED, 0x8012, "Delete");
    AppendMenu(popup, MF_STRING, 0x8003, "Disable");
    AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenu(popup, MF_STRING, 0x800D, "About");
    AppendMenu(popup, MF_STRING, 0x800E, "Help");
    AppendMenu(popup, MF_STRING, 0x800C, "Exit");
    // Without a callback nothing would close the menu again, so it is not opened and only the text
    // is shown.
    if (whileShown) {
        gWhileShown = whileShown;
        // Posted, not sent: sending would run the callback before the menu is open, and a call
        // placed after TrackSoftKeyMenu would come only once it has closed.
        PostMessage(w, WM_USER + 1, 0, 0);  // runs inside the menu's loop
        TrackSoftKeyMenu(popup, w);
    }
    DestroyMenu(popup);
}

void BuildMessageBox(HWND w, void (*whileShown)()) {
    // Without a callback the window stays empty, as a box opened here would wait for an answer.
    if (!whileShown) return;
    gWhileShown = whileShown;
    PostMessage(w, WM_USER + 1, 0, 0);
    ScreenMessageBox(w, "Do you really want to delete this entry?", "Scheduler",
                     kMbYesNo | kMbIconQuestion);
}

// The form's dialog procedure. On WM_INITDIALOG it fills the controls by the ids BuildForm gave
// them, so the ids in both places must agree.
intptr_t FormProc(HWND dialog, uint32_t code, WPARAM, LPARAM) {
    if (code == WM_INITDIALOG) {
        SHINITDLGINFO full;
        full.hDlg = dialog;
        full.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
        SHInitDialog(&full);
        SendMessage(dialog, DM_RESETSCROLL, 0, 1);
        HWND list = GetDlgItem(dialog, 2203);
        for (const char* text : {"Next 24 hours", "Once", "Weekly"})
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // Index 2 is "Weekly", the choice that goes with the day boxes; the loop below checks 2501
        // to 2505, Monday to Friday, and leaves the weekend clear.
        SendMessage(list, LB_SETCURSEL, 2, 0);
        for (int k = 0; k < 5; ++k) CheckDlgButton(dialog, 2501 + k, BST_CHECKED);
        return 1;
    }
    if (code == WM_USER + 1 && gWhileShown) {
        // The callback runs first because EndDialog would take the form off the screen. The dialog
        // closes itself here and needs no back key.
        gWhileShown();
        EndDialog(dialog, IDCANCEL);
        return 1;
    }
    if (code == WM_COMMAND) EndDialog(dialog, IDCANCEL);
    return 0;
}

void BuildForm(HWND w, void (*whileShown)()) {
    if (!whileShown) return;
    DialogTemplate form;
    form.style = WS_POPUP | WS_VSCROLL;
    // Dialog templates measure in dialog units, not pixels, so these numbers do not compare with
    // those of the other builders.
    form.cx = 132, form.cy = 260;
    form.title = "Edit";
    form.fontName = "MS Sans Serif";
    form.pointSize = 10;
    form.items.push_back({WC_STATIC, "Occurs", SS_LEFT, 0, 6, 6, 102, 9, 2403});
    form.items.push_back(
        {WC_LISTBOX, "", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_TABSTOP, 0, 12, 15, 96, 12, 2203});
    form.items.push_back({UPDOWN_CLASS, "", 0x277, 0, 96, 18, 10, 13, 2303});
    const char* days[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                          "Friday", "Saturday", "Sunday"};
    form.items.push_back({WC_STATIC, "Days of week", SS_LEFT, 0, 6, 30, 102, 8, 2508});
    // The seven boxes start at 40 and step by 12, so Sunday is at 112 and ends at 122, just above
    // the "Time" label at 128.
    for (int k = 0; k < 7; ++k)
        form.items.push_back({WC_BUTTON, days[k], BS_AUTOCHECKBOX | WS_TABSTOP, 0, 12,
                              int16_t(40 + 12 * k), 96, 10, uint16_t(2501 + k)});
    form.items.push_back({WC_STATIC, "Time", SS_LEFT, 0, 6, 128, 102, 8, 2404});
    form.items.push_back(
        {DATETIMEPICK_CLASS, "", DTS_TIMEFORMAT | WS_TABSTOP, 0, 12, 137, 96, 12, 2204});
    gWhileShown = whileShown;
    // Down through the form so that it scrolls, then the picture.
    for (int k = 0; k < 8; ++k) PostKey(VK_DOWN);
    // The dialog does not exist yet, so the message goes to the gallery window, which forwards it
    // to the dialog once it is open. It is posted after the down keys so that they are handled
    // first.
    PostMessage(w, WM_USER + 2, 0, 0);
    DialogBoxIndirectParam(nullptr, &form, w, FormProc, 0);
}

void BuildHtml(HWND w, void (*)()) {
    // Registers the HTML control's window class, so it must come before the control is created.
    InitHTMLControl(nullptr);
    RECT client;
    GetClientRect(w, &client);
    HWND view = Make(w, WC_HTML, "", WS_CLIPSIBLINGS, 0, 0, client.right, client.bottom, 0);
    SendMessage(view, DTM_NAVIGATE, 0, reinterpret_cast<LPARAM>("file://\\gallery.html"));
    SetFocus(view);
}

}  // namespace

// Runs the pending picture of a modal screen (posted as WM_USER + 1 to the gallery window, or
// WM_USER + 2 to forward to the open dialog).
void RunGalleryPicture(HWND window, uint32_t code) {
    if (code == WM_USER + 2) {
        HWND dialog = GetActiveWindow();
        // If no dialog has opened, the active window may be the gallery itself; the request is
        // then dropped instead of coming back as WM_USER + 1.
        if (dialog && dialog != window) PostMessage(dialog, WM_USER + 1, 0, 0);
        return;
    }
    if (!gWhileShown) return;
    void (*call)() = gWhileShown;
    // Cleared before the call, so a second WM_USER + 1 handled while the callback runs finds
    // nothing to do and the picture is taken once.
    gWhileShown = nullptr;
    call();
    // Close what is open: the menu and the message box both take the back key.
    PostKey(VK_ESCAPE);
}

const std::vector<GalleryScreen>& GalleryScreens() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<GalleryScreen> screens = {
        {"static_checkbox", "Static and check boxes", BuildStatics},
        {"spinner", "Spinner", BuildSpinner},
        {"datetimepicker", "Date and time", BuildPickers},
        {"listview", "List view", BuildList},
        {"softkey_menu", "Soft-key menu", BuildMenu},
        {"message_box", "Message box", BuildMessageBox},
        {"long_form", "Long form", BuildForm},
        {"html_view", "HTML view", BuildHtml},
    };
    return screens;
}

}  // namespace handset
