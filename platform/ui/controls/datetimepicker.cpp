/*
 * Runs a window class that shows one date or time value and lets the keyboard edit it a field at a
 * time. Each window owns a PickerState, attached on WM_CREATE and detached on WM_DESTROY, which
 * the window procedure looks up for every message. Keys pass through HandleKey to the caret, digit
 * or stepping helpers; these work on a copy of the value, let DateTimeFields apply the calendar
 * rules, and hand an accepted result to Commit. Commit stores it, repaints and tells the parent,
 * while a value set by message goes through SetValue and sends no notification.
 */
#include "platform/ui/controls/datetimepicker.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/shell/locale.h"
#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/datetime_fields.h"

namespace handset {
namespace {

constexpr const char* kLongDatePicture = "dddd, MMMM d, yyyy";

// What one picker remembers between messages. `value` keeps its old contents while `valid` is
// false, so code must test `valid` before using it. `typed` belongs to the field under the caret
// and has to be emptied whenever the caret, picture or value is changed from elsewhere.
struct PickerState {
    HFONT font = nullptr;
    DateTimeFields fields;
    SYSTEMTIME value;
    bool valid = true;
    size_t caret = 0;       // index into the editable fields
    std::string typed;      // digits typed into the caret field so far
    bool stepping = false;  // Up/Down change the field
    // Written whenever the action key toggles stepping, and read when VK_ESCAPE restores the
    // value.
    SYSTEMTIME beforeStepping;
};

uint32_t StyleOf(HWND window) {
    return uint32_t(GetWindowLongPtr(window, GWL_STYLE));
}

// DTS_TIMEFORMAT (0x0009) shares bit 0x0001 with DTS_UPDOWN, so the whole mask is compared: a
// style of 0x0001 gives 1, not 9, and falls through to a date picture. The time test comes first
// and wins when the long date bit is set too.
std::string DefaultPicture(uint32_t style) {
    if ((style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT) return TimePicture();
    if (style & DTS_LONGDATEFORMAT) return kLongDatePicture;
    return ShortDatePicture();
}

// Turns the caret, a position among editable fields, into an index into Fields() and the spans.
// With editable indexes 0, 2 and 4, caret 1 gives 2, and a caret of 7 is capped to the last and
// gives 4. Returns -1 when the picture has nothing to edit.
int CaretField(const PickerState& s) {
    std::vector<int> editable = s.fields.EditableFields();
    if (editable.empty()) return -1;
    return editable[std::min(s.caret, editable.size() - 1)];
}

void NotifyChange(HWND window, const PickerState& s) {
    NMDATETIMECHANGE change;
    change.dwFlags = s.valid ? uint32_t(GDT_VALID) : uint32_t(GDT_NONE);
    change.st = s.value;
    // `hdr` is the first member, so the parent can cast the header it receives back to
    // NMDATETIMECHANGE.
    NotifyParent(window, DTN_DATETIMECHANGE, &change.hdr);
}

// An edit of a picker without a value starts from now.
SYSTEMTIME EditBase(const PickerState& s) {
    if (s.valid) return s.value;
    SYSTEMTIME now = GetLocalTime();
    // Zeroing the seconds gives a first edit a round start: 10:42:37 becomes 10:42:00.
    now.second = 0, now.milliseconds = 0;
    return now;
}

void Commit(HWND window, PickerState* s, const SYSTEMTIME& value) {
    // Must be worked out before the state is overwritten. Going from no value to a value counts as
    // a change even if the stored value is equal.
    bool changed = !s->valid || !(value == s->value);
    s->value = value;
    s->valid = true;
    InvalidateRect(window, nullptr, true);
    if (changed) NotifyChange(window, *s);
}

void MoveCaret(HWND window, PickerState* s, int delta) {
    size_t count = s->fields.EditableFields().size();
    if (count == 0) return;
    int next = std::clamp(int(s->caret) + delta, 0, int(count) - 1);
    // Cleared even when the caret cannot move. After a completed entry in the last field the caret
    // stays put, and the next digit then begins a new entry.
    s->typed.clear();
    if (size_t(next) == s->caret) return;
    s->caret = size_t(next);
    InvalidateRect(window, nullptr, true);
}

// Passes the whole entry so far, not just the new digit: typing 1 and then 2 in a month field
// applies "1" and then "12". The work is done on a copy, so a refused entry leaves the state's
// value alone.
void TypeDigit(HWND window, PickerState* s, char digit) {
    SYSTEMTIME value = EditBase(*s);
    bool complete = false;
    std::string typed = s->typed + digit;
    if (!s->fields.ApplyDigits(CaretField(*s), typed, &value, &complete)) {
        // Refused (31 April): forget the entry and keep the value shown.
        s->typed.clear();
        InvalidateRect(window, nullptr, true);
        return;
    }
    s->typed = complete ? std::string() : typed;
    Commit(window, s, value);
    // The caret moves after Commit, so the parent hears of the new value while the caret is still
    // on the edited field.
    if (complete) MoveCaret(window, s, +1);
}

void StepField(HWND window, PickerState* s, int delta) {
    SYSTEMTIME value = EditBase(*s);
    if (s->fields.Step(CaretField(*s), delta, &value)) Commit(window, s, value);
}

// Returns whether the key was used. Up, Down and Escape count as unused unless stepping is on.
bool HandleKey(HWND window, PickerState* s, uint32_t key) {
    // The virtual key codes of the digit keys equal the characters '0' to '9', so the key can be
    // passed on as a character.
    if (key >= '0' && key <= '9') {
        TypeDigit(window, s, char(key));
        return true;
    }
    switch (key) {
        case VK_LEFT:
            MoveCaret(window, s, -1);
            return true;
        case VK_RIGHT:
            MoveCaret(window, s, +1);
            return true;
        case VK_RETURN:
            s->stepping = !s->stepping;
            s->beforeStepping = s->value;
            s->typed.clear();
            InvalidateRect(window, nullptr, true);
            return true;
        case VK_UP:
        case VK_DOWN:
            if (!s->stepping) return false;
            StepField(window, s, key == VK_UP ? +1 : -1);
            return true;
        case VK_ESCAPE:
            if (!s->stepping) return false;
            s->stepping = false;
            Commit(window, s, s->beforeStepping);
            return true;
        default:
            return false;
    }
}

// The text as shown, with the caret field's pixel extent.
void PaintPicker(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (!dc) return;
    PickerState* s = ControlState<PickerState>(window);
    RECT client;
    GetClientRect(window, &client);
    PaintControlBackground(window, dc, client, false);
    if (s) {
        HFONT old = SelectObject(dc, EffectiveFont(s->font));
        bool focused = HasFocus(window);
        std::vector<FieldSpan> spans;
        std::string text = s->valid ? s->fields.Format(s->value, &spans) : std::string("None");
        RECT line{client.left + 2, client.top, client.right - 1, client.bottom};
        // The caret is shown only for a valid value in a focused picker. The spans are filled only
        // when Format runs, so -1 also keeps the code below from indexing an empty vector.
        int caret = s->valid && focused ? CaretField(*s) : -1;
        if (caret >= 0) {
            // The field's edges are the widths of the text before it and through it. For
            // "12/5/2024" with the caret on the day, "12/" gives the left edge and "12/5" the
            // right.
            SIZE before{}, through{};
            GetTextExtentPoint32(dc, std::string_view(text).substr(0, spans[caret].begin), &before);
            GetTextExtentPoint32(dc, std::string_view(text).substr(0, spans[caret].end), &through);
            RECT mark{line.left + before.cx - 1, client.top + 1, line.left + through.cx + 1,
                      client.bottom - 1};
            FillRect(dc, &mark, GetSysColorBrush(COLOR_HIGHLIGHT));
            if (s->stepping) {
                // Stepping shows a frame round the field.
                HBRUSH none = reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
                // With the null brush Rectangle draws just the outline, leaving the highlight fill
                // in place.
                HBRUSH oldBrush = SelectObject(dc, none);
                Rectangle(dc, mark.left - 1, client.top, mark.right + 1, client.bottom);
                SelectObject(dc, oldBrush);
            }
        }
        SetTextColor(dc, GetSysColor(s->valid && IsWindowEnabled(window) ? COLOR_WINDOWTEXT
                                                                         : COLOR_GRAYTEXT));
        if (caret < 0) {
            DrawText(dc, text, &line, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        } else {
            // Draw field by field so the caret field takes the highlight text colour.
            TEXTMETRIC metrics;
            GetTextMetrics(dc, &metrics);
            int y = client.top + (client.bottom - client.top - metrics.height) / 2;
            for (size_t i = 0; i < spans.size(); ++i) {
                SIZE before{};
                GetTextExtentPoint32(dc, std::string_view(text).substr(0, spans[i].begin), &before);
                SetTextColor(dc,
                             GetSysColor(int(i) == caret ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
                TextOut(
                    dc, line.left + before.cx, y,
                    std::string_view(text).substr(spans[i].begin, spans[i].end - spans[i].begin));
            }
        }
        SelectObject(dc, old);
    }
    EndPaint(window, &paint);
}

// Returns 1 if the change was taken and 0 if refused. GDT_NONE needs DTS_SHOWNONE; any other flag
// is treated as a value, which must be non-null and pass IsValidSystemTime.
LRESULT SetValue(HWND window, PickerState* s, WPARAM flag, const SYSTEMTIME* value) {
    if (flag == WPARAM(GDT_NONE)) {
        if (!(StyleOf(window) & DTS_SHOWNONE)) return 0;
        s->valid = false;
    } else {
        if (!value || !IsValidSystemTime(*value)) return 0;
        s->value = *value;
        s->valid = true;
    }
    s->typed.clear();
    InvalidateRect(window, nullptr, true);
    return 1;
}

void Create(HWND window) {
    PickerState* s = AttachControlState<PickerState>(window);
    s->fields.SetPicture(DefaultPicture(StyleOf(window)));
    s->value = GetLocalTime();
    s->value.milliseconds = 0;
}

LRESULT PickerProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    PickerState* s = ControlState<PickerState>(window);
    switch (code) {
        case WM_CREATE:
            Create(window);
            return 0;
        case WM_DESTROY:
            DetachControlState<PickerState>(window);
            return 0;
        case WM_PAINT:
            PaintPicker(window);
            return 0;
        case WM_KILLFOCUS:
            // Losing focus ends stepping but keeps the value reached; only VK_ESCAPE goes back.
            if (s) s->stepping = false, s->typed.clear();
            InvalidateRect(window, nullptr, true);
            return 0;
        case WM_SETFOCUS:
        case WM_ENABLE:
            InvalidateRect(window, nullptr, true);
            return 0;
        case WM_GETDLGCODE:
            // While stepping, a dialog must leave the arrows, action and back keys to the picker;
            // otherwise the picker asks for characters alone.
            return s && s->stepping ? DLGC_WANTARROWS | DLGC_WANTALLKEYS : DLGC_WANTCHARS;
        case WM_KEYDOWN:
            if (s && IsWindowEnabled(window)) HandleKey(window, s, uint32_t(wParam));
            return 0;
        case DTM_GETSYSTEMTIME:
            if (!s || !lParam) return GDT_ERROR;
            // The caller's buffer is left untouched when there is no value.
            if (!s->valid) return GDT_NONE;
            *reinterpret_cast<SYSTEMTIME*>(lParam) = s->value;
            return GDT_VALID;
        case DTM_SETSYSTEMTIME:
            return s ? SetValue(window, s, wParam, reinterpret_cast<const SYSTEMTIME*>(lParam)) : 0;
        case DTM_SETFORMAT:
            if (!s) return 0;
            // The default picture is a temporary string that lives to the end of this statement.
            // That is long enough, because the fields keep their own std::string tokens.
            s->fields.SetPicture(lParam ? reinterpret_cast<const char*>(lParam)
                                        : DefaultPicture(StyleOf(window)).c_str());
            // The old caret position referred to the fields of the previous picture.
            s->caret = 0;
            s->typed.clear();
            InvalidateRect(window, nullptr, true);
            return 1;
        case WM_SETFONT:
            if (s) s->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(uintptr_t(lParam))) InvalidateRect(window, nullptr, true);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(s ? s->font : nullptr);
        default:
            return DefWindowProc(window, code, wParam, lParam);
    }
}

}  // namespace

bool RegisterDateTimePickerClass() {
    return RegisterControlClass(DATETIMEPICK_CLASS, PickerProc);
}

}  // namespace handset
