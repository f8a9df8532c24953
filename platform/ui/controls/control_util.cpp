/*
 * Shared helpers with which controls register their class, choose a font, paint their background
 * and report to the parent window.
 */
#include "platform/ui/controls/control_util.h"

namespace handset {

bool RegisterControlClass(const char* className, WNDPROC procedure) {
    WNDCLASS existing;
    // A class already registered counts as success and keeps its first procedure, so registering
    // can be repeated.
    if (GetClassInfo(nullptr, className, &existing)) return true;
    WNDCLASS windowClass;
    windowClass.windowProc = procedure;
    windowClass.background = GetSysColorBrush(COLOR_WINDOW);
    windowClass.className = className;
    return RegisterClass(&windowClass);
}

HFONT EffectiveFont(HFONT chosen) {
    return chosen ? chosen : reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

LRESULT NotifyParentCommand(HWND control, uint16_t code) {
    HWND parent = GetParent(control);
    // A control without a parent has no one to tell, and 0 is returned.
    if (!parent) return 0;
    WPARAM wParam = MAKEWPARAM(uint16_t(GetDlgCtrlID(control)), code);
    return SendMessage(parent, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, uint32_t code, NMHDR* header) {
    HWND parent = GetParent(control);
    if (!parent) return 0;
    // The header must outlive the call, since the parent gets its address, not a copy.
    header->hwndFrom = control;
    header->idFrom = uintptr_t(GetDlgCtrlID(control));
    header->code = code;
    return SendMessage(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

COLORREF PaintControlBackground(HWND, HDC dc, const RECT& area, bool highlighted) {
    int back = highlighted ? COLOR_HIGHLIGHT : COLOR_WINDOW;
    FillRect(dc, &area, GetSysColorBrush(back));
    COLORREF text = GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    SetTextColor(dc, text);
    // Text drawn next then leaves the fill behind it visible.
    SetBkMode(dc, TRANSPARENT);
    return text;
}

}  // namespace handset
