/*
 * Implements the up-down control: a pair of arrows that changes the value of a neighbouring
 * window, its buddy. The control never needs the focus for this, since with UDS_ARROWKEYS it
 * replaces the buddy's window procedure by BuddyProc, which turns arrow keys into calls of Step.
 * Step works out the new position, lets the parent object, and writes it to the buddy through
 * WriteBuddy. For a list box the list's own count and selection are the range and position, so the
 * numbers in UpDownState matter for other buddies. SetBuddy makes the connection and Unhook undoes
 * it.
 */
#include "platform/ui/controls/updown.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/control_util.h"
#include "platform/ui/controls/listbox.h"

namespace handset {
namespace {

// Both properties are kept on the buddy's window, because BuddyProc is called with that window and
// has to find its up-down and the procedure it replaced from there.
constexpr const char* kBuddyControlProp = "UpDown.Control";
constexpr const char* kBuddyPrevProcProp = "UpDown.PrevProc";

struct UpDownState {
    // Null while there is no buddy; the control then steps its own position.
    HWND buddy = nullptr;
    int32_t low = 0;
    int32_t high = 100;
    int32_t position = 0;
};

uint32_t StyleOf(HWND window) {
    return uint32_t(GetWindowLongPtr(window, GWL_STYLE));
}

bool BuddyIsList(HWND buddy) {
    std::string name = GetClassName(buddy);
    return name == WC_LISTBOX;
}

// The range and position come from the list itself when the buddy is a list box.
void ReadRange(const UpDownState& s, int32_t* low, int32_t* high, int32_t* position) {
    // Read afresh on each call, so rows added or a selection made in the list directly are taken
    // into account. An empty list gives high = -1, below low, which callers take to mean that
    // there is nowhere to move.
    if (s.buddy && BuddyIsList(s.buddy)) {
        *low = 0;
        *high = int32_t(SendMessage(s.buddy, LB_GETCOUNT, 0, 0)) - 1;
        *position = int32_t(SendMessage(s.buddy, LB_GETCURSEL, 0, 0));
        return;
    }
    *low = s.low, *high = s.high, *position = s.position;
}

// Stores the position and shows it in the buddy: as the selection of a list box, or as text in
// another window if UDS_SETBUDDYINT is set. Pass notify for a move by the user and leave it out
// for one made by the program.
void WriteBuddy(HWND updown, UpDownState* s, int32_t position, bool notify) {
    s->position = position;
    if (!s->buddy) return;
    if (BuddyIsList(s->buddy)) {
        SendMessage(s->buddy, LB_SETCURSEL, WPARAM(position), 0);
        // Selecting by message does not make a list box notify its parent, so the notification is
        // sent here in the list's name, provided the list has LBS_NOTIFY.
        if (notify && (GetWindowLongPtr(s->buddy, GWL_STYLE) & LBS_NOTIFY))
            NotifyParentCommand(s->buddy, LBN_SELCHANGE);
    } else if (StyleOf(updown) & UDS_SETBUDDYINT) {
        SetWindowText(s->buddy, std::to_string(position).c_str());
    }
}

void Step(HWND updown, int delta) {
    UpDownState* s = ControlState<UpDownState>(updown);
    if (!s) return;
    int32_t low, high, position;
    ReadRange(*s, &low, &high, &position);
    if (high < low) return;  // an empty list has nothing to move to
    // A position below the range, such as -1 for a list without a selection, goes to the first
    // value in either direction.
    int32_t next = position < low ? low : position + delta;
    if (next > high) next = (StyleOf(updown) & UDS_WRAP) ? low : high;
    if (next < low) next = (StyleOf(updown) & UDS_WRAP) ? high : low;
    // At an end without UDS_WRAP the position stays, and the parent is neither asked nor told.
    if (next == position) return;
    NMUPDOWN change;
    change.iPos = position;
    // The real distance, not the step: wrapping from 2 to 0 in a list of three reports -2.
    change.iDelta = next - position;
    // The parent is asked before anything changes; a result other than 0 cancels the move.
    if (NotifyParent(updown, UDN_DELTAPOS, &change.hdr) != 0) return;
    WriteBuddy(updown, s, next, true);
    InvalidateRect(updown, nullptr, true);
}

// Stands in for the buddy's own window procedure and sees its messages first. The arrow keys along
// the control's direction end here, even when Step cannot move; all else goes on to the previous
// procedure.
LRESULT BuddyProc(HWND buddy, uint32_t code, WPARAM wParam, LPARAM lParam) {
    HWND updown = static_cast<HWND>(GetProp(buddy, kBuddyControlProp));
    WNDPROC previous = reinterpret_cast<WNDPROC>(GetProp(buddy, kBuddyPrevProcProp));
    if (code == WM_KEYDOWN && updown && IsWindowEnabled(buddy)) {
        bool horizontal = StyleOf(updown) & UDS_HORZ;
        uint32_t back = horizontal ? VK_LEFT : VK_DOWN;
        uint32_t forward = horizontal ? VK_RIGHT : VK_UP;
        if (wParam == back || wParam == forward) {
            Step(updown, wParam == forward ? +1 : -1);
            return 0;
        }
    }
    // The arrows are painted in highlight colours while the buddy has the focus, so they must be
    // redrawn when it comes or goes. The message itself still goes on to the buddy.
    if ((code == WM_SETFOCUS || code == WM_KILLFOCUS) && updown)
        InvalidateRect(updown, nullptr, true);
    return previous ? CallWindowProc(previous, buddy, code, wParam, lParam)
                    : DefWindowProc(buddy, code, wParam, lParam);
}

// Takes both properties off and puts the old procedure back. A buddy that was never hooked has no
// stored procedure and is left with its own; one already destroyed is skipped.
void Unhook(HWND buddy) {
    if (!buddy || !IsWindow(buddy)) return;
    WNDPROC previous = reinterpret_cast<WNDPROC>(RemoveProp(buddy, kBuddyPrevProcProp));
    RemoveProp(buddy, kBuddyControlProp);
    if (previous) SetWindowLongPtr(buddy, GWL_WNDPROC, reinterpret_cast<intptr_t>(previous));
}

void Hook(HWND updown, HWND buddy) {
    SetProp(buddy, kBuddyControlProp, updown);
    // The procedure returned here is what BuddyProc passes messages on to and what Unhook
    // restores.
    intptr_t previous =
        SetWindowLongPtr(buddy, GWL_WNDPROC, reinterpret_cast<intptr_t>(&BuddyProc));
    SetProp(buddy, kBuddyPrevProcProp, reinterpret_cast<void*>(previous));
}

// Right alignment puts the arrows over the buddy's right end and narrows the buddy by them.
void AlignToBuddy(HWND updown, HWND buddy) {
    uint32_t style = StyleOf(updown);
    if (!(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
    RECT buddyRect, own;
    GetWindowRect(buddy, &buddyRect);
    GetWindowRect(updown, &own);
    POINT corner{buddyRect.left, buddyRect.top};
    // GetWindowRect gives screen coordinates, while MoveWindow places a child relative to its
    // parent.
    ScreenToClient(GetParent(updown), &corner);
    int width = own.right - own.left, height = buddyRect.bottom - buddyRect.top;
    // The pair keeps the buddy's old outline: a buddy 120 wide with arrows 14 wide becomes 106
    // wide.
    int buddyWidth = buddyRect.right - buddyRect.left - width;
    if (style & UDS_ALIGNRIGHT) {
        MoveWindow(updown, corner.x + buddyWidth, corner.y, width, height, false);
        MoveWindow(buddy, corner.x, corner.y, buddyWidth, height, false);
    } else {
        MoveWindow(updown, corner.x, corner.y, width, height, false);
        MoveWindow(buddy, corner.x + width, corner.y, buddyWidth, height, false);
    }
}

// The auto-buddy: the sibling made just before the up-down (template order).
HWND SiblingCreatedBefore(HWND window) {
    std::vector<HWND> siblings = GetChildren(GetParent(window));
    // Starts at 1 because the first child has no sibling before it; such an up-down gets nullptr
    // and stays without a buddy.
    for (size_t i = 1; i < siblings.size(); ++i)
        if (siblings[i] == window) return siblings[i - 1];
    return nullptr;
}

// Releases the old buddy before taking the new one and returns the old, or nullptr if there was
// none. Passing nullptr just disconnects. The keys are hooked only under UDS_ARROWKEYS, while
// alignment looks at its own style bits.
HWND SetBuddy(HWND updown, HWND buddy) {
    UpDownState* s = ControlState<UpDownState>(updown);
    if (!s) return nullptr;
    HWND old = s->buddy;
    if (old) Unhook(old);
    s->buddy = buddy;
    if (buddy) {
        if (StyleOf(updown) & UDS_ARROWKEYS) Hook(updown, buddy);
        AlignToBuddy(updown, buddy);
    }
    return old;
}

// Two arrow heads, pointing back and forward; an end that cannot be passed is grayed.
void PaintArrows(HWND updown) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(updown, &paint);
    if (!dc) return;
    UpDownState* s = ControlState<UpDownState>(updown);
    RECT client;
    GetClientRect(updown, &client);
    bool focused = s && s->buddy && GetFocus() == s->buddy;
    PaintControlBackground(updown, dc, client, focused);
    // These starting values form an empty range, so without a state both arrows are painted gray.
    int32_t low = 0, high = -1, position = 0;
    if (s) ReadRange(*s, &low, &high, &position);
    bool wrap = StyleOf(updown) & UDS_WRAP;
    COLORREF ink = GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    COLORREF gray = GetSysColor(COLOR_GRAYTEXT);
    int w = client.right - client.left, h = client.bottom - client.top;
    // Keeps the two heads apart: a control 14 by 18 gives min(7, 9) - 1 = 6 columns for each, 0 to
    // 5 and 8 to 13.
    int size = std::max(2, std::min(w / 2, h / 2) - 1);
    int cy = h / 2;
    for (int side = 0; side < 2; ++side) {
        // Side 0 is the arrow back and side 1 the arrow forward. With wrapping neither end stops,
        // so both stay active as long as the range is not empty.
        bool canMove = high >= low && (wrap || (side == 0 ? position > low : position < high));
        COLORREF colour = canMove ? ink : gray;
        int tipX = side == 0 ? 0 : w - 1;
        for (int i = 0; i < size; ++i) {
            int x = side == 0 ? tipX + i : tipX - i;
            // Column i from the tip is 2i + 1 pixels high, which makes the triangle: 1, 3, 5 and
            // so on.
            for (int y = cy - i; y <= cy + i; ++y) SetPixel(dc, x, y, colour);
        }
    }
    EndPaint(updown, &paint);
}

LRESULT UpDownProc(HWND window, uint32_t code, WPARAM wParam, LPARAM lParam) {
    UpDownState* s = ControlState<UpDownState>(window);
    switch (code) {
        case WM_CREATE:
            // The state must be attached before a buddy is looked for, since SetBuddy does nothing
            // without it.
            s = AttachControlState<UpDownState>(window);
            if (StyleOf(window) & UDS_AUTOBUDDY) SetBuddy(window, SiblingCreatedBefore(window));
            return 0;
        case WM_DESTROY:
            // The buddy may outlive this window, so its procedure is given back first, while the
            // state still says which window it is.
            if (s) Unhook(s->buddy);
            DetachControlState<UpDownState>(window);
            return 0;
        case WM_PAINT:
            PaintArrows(window);
            return 0;
        case UDM_SETBUDDY:
            return reinterpret_cast<LRESULT>(SetBuddy(window, reinterpret_cast<HWND>(wParam)));
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(s ? s->buddy : nullptr);
        case UDM_SETRANGE32:
            if (s) s->low = int32_t(wParam), s->high = int32_t(lParam);
            return 0;
        case UDM_GETRANGE32:
            // Either pointer may be null when the caller wants just one end of the range.
            if (s && wParam) *reinterpret_cast<int32_t*>(wParam) = s->low;
            if (s && lParam) *reinterpret_cast<int32_t*>(lParam) = s->high;
            return 0;
        case UDM_SETPOS32: {
            if (!s) return 0;
            int32_t old = s->position;
            // Sent by the program, so the parent gets no selection notification. The position is
            // stored as given, without being held to the range.
            WriteBuddy(window, s, int32_t(lParam), false);
            InvalidateRect(window, nullptr, true);
            return old;
        }
        case UDM_GETPOS32: {
            int32_t low = 0, high = 0, position = 0;
            if (s) ReadRange(*s, &low, &high, &position);
            return position;
        }
        default:
            return DefWindowProc(window, code, wParam, lParam);
    }
}

}  // namespace

bool RegisterUpDownClass() {
    return RegisterControlClass(UPDOWN_CLASS, UpDownProc);
}

}  // namespace handset
