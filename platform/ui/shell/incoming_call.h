// The shell's incoming call: a window over whatever the screen shows, with the caller, a
// ringing, vibrating or silent phone, and the keys taken from the program beneath until the
// call ends, by Back or because it is over. Then the program beneath has its window and its
// keys again. What rings or shakes is the caller's business (the screen front-end's).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ui_types.h"

namespace handset {

struct IncomingCallView {
    std::string from;  // the caller's number; empty when it is not known
    bool ringing = false;
    bool vibrating = false;
};

enum class CallEnd {
    Back,    // Back dismissed it
    Over,    // it rang its time
    HungUp,  // the caller ended it (EndIncomingCall)
};
const char* CallEndName(CallEnd how);  // "back", "over", "hung_up"

// Shows the call on the UI thread. `tick` is asked every 50 ms whether the call still rings;
// `ended` is called once, with the window already gone. Nothing when the shell cannot show
// a window (the caller then decides alone).
HWND ShowIncomingCall(const IncomingCallView& view, std::function<bool()> tick,
                      std::function<void(CallEnd)> ended);
void EndIncomingCall(HWND call);

}  // namespace handset
