/*
 * Shows a message box as a full-screen modal dialog and turns whatever ends it into an answer.
 * ScreenMessageBox keeps the request on its stack and passes the address to BoxProc, which stores
 * it in DWL_USER; that holds because the dialog ends before the function returns. The answers are
 * items of a menu on the soft-key bar, and the choice comes back as WM_COMMAND. Present is the
 * hook for MessageBox, and it falls back to MessageBox's own form when there is no screen.
 */
#include "platform/ui/shell/screen_message_box.h"

#include <string>

#include "platform/shell/locale.h"
#include "platform/shell/message_box.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/shell/dialog.h"
#include "platform/ui/shell/softkey_bar.h"

namespace handset {
namespace {

struct BoxRequest {
    std::string text;
    std::string caption;
    uint32_t flags = 0;
};

bool IsYesNo(uint32_t flags) {
    return (flags & 0xF) == kMbYesNo;
}
// Also the answer when a box cannot be shown: a Yes/No box then says Yes unless kMbDefButton2 is
// set. Without Yes/No that flag has no effect.
int DefaultAnswer(uint32_t flags) {
    if (!IsYesNo(flags)) return kIdOk;
    return (flags & kMbDefButton2) ? kIdNo : kIdYes;
}

// The answers speak the phone's language, whatever language the program's own texts are in.
HMENU ButtonsMenu(uint32_t flags) {
    const AnswerTexts answers = UserAnswerTexts();
    // The order decides the keys: the first item goes on the left soft key, the second on the
    // right.
    HMENU menu = CreateMenu();
    if (IsYesNo(flags)) {
        AppendMenu(menu, MF_STRING, kIdYes, answers.yes);
        AppendMenu(menu, MF_STRING, kIdNo, answers.no);
    } else {
        AppendMenu(menu, MF_STRING, kIdOk, answers.ok);
    }
    return menu;
}

// A round badge with the icon's letter: "x" error, "i" information, "?" question, "!" warning.
void DrawBoxIcon(HDC dc, int x, int y, int size, uint32_t flags) {
    uint32_t icon = flags & 0xF0;
    if (icon == 0) return;
    COLORREF colour = icon == kMbIconError     ? RGB(200, 30, 30)
                      : icon == kMbIconWarning ? RGB(220, 160, 0)
                                               : RGB(30, 80, 200);
    const char* letter = icon == kMbIconError      ? "x"
                         : icon == kMbIconQuestion ? "?"
                         : icon == kMbIconWarning  ? "!"
                                                   : "i";
    HBRUSH brush = CreateSolidBrush(colour);
    // With size 20, r is 10 and the disc spans 21 pixels, from x to x + 20, which is why the badge
    // rectangle below is size + 1 wide.
    int r = size / 2;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r * r) SetPixel(dc, x + r + dx, y + r + dy, colour);
    DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
    SetTextColor(dc, RGB(255, 255, 255));
    RECT badge{x, y, x + size + 1, y + size + 1};
    DrawText(dc, letter, &badge, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
}

void PaintBox(HWND dialog, const BoxRequest& box) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(dialog, &paint);
    if (!dc) return;
    RECT client;
    GetClientRect(dialog, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    int iconSize = 20;
    DrawBoxIcon(dc, 6, 8, iconSize, box.flags);
    // Set after the icon, because DrawBoxIcon leaves the text colour white.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    RECT text{(box.flags & 0xF0) ? 6 + iconSize + 8 : 6, 8, client.right - 6, client.bottom - 4};
    DrawText(dc, box.text, &text, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    EndPaint(dialog, &paint);
}

// A result of 1 claims the message and 0 leaves it to the dialog's own handling. `box` is null
// until WM_INITDIALOG has stored it, hence the checks.
intptr_t BoxProc(HWND dialog, uint32_t code, WPARAM wParam, LPARAM lParam) {
    const BoxRequest* box = reinterpret_cast<const BoxRequest*>(GetWindowLongPtr(dialog, DWL_USER));
    switch (code) {
        case WM_INITDIALOG: {
            box = reinterpret_cast<const BoxRequest*>(lParam);
            SetWindowLongPtr(dialog, DWL_USER, lParam);
            SHINITDLGINFO full;
            full.hDlg = dialog;
            full.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
            SHMENUBARINFO bar;
            bar.hwndParent = dialog;
            bar.dwFlags = SHCMBF_MENUHANDLE;
            // Once the bar exists it owns this menu and destroys it along with itself.
            bar.menu = ButtonsMenu(box->flags);
            // Without its size or its keys the box ends at once with the default answer. The
            // window lives until this message is handled, so the calls below still have one.
            if (!SHInitDialog(&full) || !SHCreateMenuBar(&bar))
                EndDialog(dialog, DefaultAnswer(box->flags));
            SetWindowText(dialog, box->caption.c_str());
            // The dialog itself takes the focus so that the action key arrives here as WM_KEYDOWN.
            SetFocus(dialog);
            return 0;
        }
        case WM_PAINT:
            if (box) PaintBox(dialog, *box);
            return 1;
        case WM_KEYDOWN:
            if (box && wParam == VK_RETURN) EndDialog(dialog, DefaultAnswer(box->flags));
            return 1;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            // Back arrives as IDCANCEL and has to become a real answer before the test below.
            if (id == IDCANCEL) id = box && IsYesNo(box->flags) ? kIdNo : kIdOk;
            if (id == kIdOk || id == kIdYes || id == kIdNo) EndDialog(dialog, id);
            return 1;
        }
        case WM_DESTROY:
            if (HWND bar = SHFindMenuBar(dialog)) DestroyWindow(bar);
            return 0;
        default:
            return 0;
    }
}

int Present(void* owner, std::string_view text, std::string_view caption, uint32_t flags) {
    if (!HasScreen()) {
        // No screen: the standard-error form, as the process has no one to ask.
        SetMessageBoxPresenter(nullptr);
        // With the presenter taken out, this call cannot come back here and recurse; it is put in
        // again right after.
        int answer = MessageBox(owner, text, caption, flags);
        SetMessageBoxPresenter(&Present);
        return answer;
    }
    return ScreenMessageBox(static_cast<HWND>(owner), text, caption, flags);
}

}  // namespace

int ScreenMessageBox(HWND owner, std::string_view text, std::string_view caption, uint32_t flags) {
    BoxRequest box{std::string(text), std::string(caption), flags};
    DialogTemplate form;
    form.style = WS_POPUP;
    form.cx = 100, form.cy = 100;
    form.title = box.caption.c_str();
    intptr_t answer =
        DialogBoxIndirectParam(nullptr, &form, owner, BoxProc, reinterpret_cast<LPARAM>(&box));
    // Neither -1 (no dialog) nor 0 is an answer, so both become the default.
    return answer > 0 ? int(answer) : DefaultAnswer(flags);
}

// HasScreen is asked again for each box, so this may run before a screen is open.
void InstallScreenMessageBoxes() {
    SetMessageBoxPresenter(&Present);
}

}  // namespace handset
