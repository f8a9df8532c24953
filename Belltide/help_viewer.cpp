// The help viewer: dialog 107 made full screen, its soft-key bar from menu 129, and the HTML
// viewer pointed at the help file in the application folder.
#include "Belltide/help_viewer.h"

#include "Belltide/resources/app_resources.h"
#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "platform/kernel/types.h"
#include "platform/ui/html/html_view.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell/busy_cursor.h"
#include "platform/ui/shell/dialog.h"
#include "platform/ui/shell/softkey_bar.h"

namespace belltide {
namespace {

using namespace handset;

constexpr size_t kMaxAddress = 259;  // a buffer of 260 characters with its terminator
constexpr const char* kFileScheme = "file://";

// The one help dialog that is open (the dialog is modal, so there is at most one).
struct HelpWindows {
    HWND dialog = nullptr;
    // This and the viewer stay null until their step succeeds, which lets WM_DESTROY clean up
    // after a set-up that stopped halfway.
    HWND menuBar = nullptr;
    HWND viewer = nullptr;
};
HelpWindows gHelp;

void ShowBusy(bool busy) {
    SetCursor(busy ? LoadCursor(nullptr, IDC_WAIT) : nullptr);
}

// Nothing is shown when a step fails: the dialog just goes away.
void Close(HWND dialog) {
    EndDialog(dialog, IDCANCEL);
}

// Must run before OpenViewer, which sizes the viewer from the client area that the full-screen
// layout leaves.
bool SetUpFrame(HWND dialog) {
    SHINITDLGINFO full;
    full.hDlg = dialog;
    full.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    if (!SHInitDialog(&full)) return false;
    SHMENUBARINFO bar;
    bar.hwndParent = dialog;
    bar.dwFlags = SHCMBF_HMENU;
    bar.nToolBarId = kHelpMenuId;
    bar.hInstRes = ProgramInstance();
    if (!SHCreateMenuBar(&bar)) return false;
    // Recorded at once, because WM_DESTROY finds the bar only through gHelp.
    gHelp.menuBar = bar.hwndMB;
    SetWindowText(dialog, Texts().Lookup(keys::kDlgHelpHeaderText).c_str());
    std::string ok = Texts().Lookup(keys::kBtnOk);
    TBBUTTONINFO info;
    info.dwMask = TBIF_TEXT;
    info.pszText = ok.data();
    SendMessage(gHelp.menuBar, TB_SETBUTTONINFO, kHelpOkCommand, reinterpret_cast<LPARAM>(&info));
    return true;
}

// True means that the viewer window exists, not that the page was loaded: the answer to the
// navigation message is not looked at.
bool OpenViewer(HWND dialog) {
    // The window class WC_HTML has to be registered by this call before a window of it can be
    // created.
    if (!InitHTMLControl(ProgramInstance())) return false;
    RECT client;
    GetClientRect(dialog, &client);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    gHelp.viewer =
        CreateWindowEx(0, WC_HTML, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, client.right,
                       client.bottom, dialog, nullptr, ProgramInstance(), nullptr);
    if (!gHelp.viewer) return false;
    // Kept in a named string so that the pointer stays valid until SendMessage returns.
    std::string address = HelpAddress();
    SendMessage(gHelp.viewer, DTM_NAVIGATE, 0, reinterpret_cast<LPARAM>(address.c_str()));
    return true;
}

void OnInitDialog(HWND dialog) {
    gHelp.dialog = dialog;
    if (!SetUpFrame(dialog)) {
        Close(dialog);
        return;
    }
    ShowBusy(true);
    bool opened = OpenViewer(dialog);
    // Cleared before the result is tested, so the busy cursor goes away on failure too.
    ShowBusy(false);
    if (!opened) {
        Close(dialog);
        return;
    }
    SetFocus(gHelp.viewer);
}

intptr_t HelpProc(HWND dialog, uint32_t code, WPARAM wParam, LPARAM) {
    switch (code) {
        case WM_INITDIALOG:
            OnInitDialog(dialog);
            // Zero tells the dialog manager to leave the focus alone; otherwise it would take it
            // from the viewer.
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                // The id becomes the dialog's result, which ShowHelp does not use.
                EndDialog(dialog, LOWORD(wParam));
                return 1;
            }
            return 0;
        // Reached however the dialog was closed. The viewer is a child window and goes with the
        // dialog, while the bar is destroyed here; the reset lets the next ShowHelp start from
        // nulls.
        case WM_DESTROY:
            if (gHelp.menuBar) DestroyWindow(gHelp.menuBar);
            gHelp = HelpWindows{};
            return 0;
        default:
            return 0;
    }
}

}  // namespace

// The limit counts UTF-16 units and covers the whole address. The scheme takes 7 of the 259, which
// leaves 252 for the folder and the file name together.
std::string HelpAddress() {
    std::string address = kFileScheme + ApplicationFolder() + Texts().HelpFileName();
    return handset::Utf16Length(address) <= kMaxAddress ? address : std::string();
}

// Blocks its caller, the main window's command handler, until the dialog ends. Without the
// template it returns and shows nothing.
void ShowHelp(HWND owner) {
    const DialogTemplate* form = FindDialogTemplate(ProgramInstance(), kHelpDialogId);
    if (!form) return;
    DialogBoxIndirectParam(ProgramInstance(), form, owner, &HelpProc, 0);
}

}  // namespace belltide
