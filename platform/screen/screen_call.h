// The incoming call as the program that shows the screen rings it: the shell's call window
// over whatever runs, the ring through the host's sound server (SDL2 audio) when the screen
// is a window, and the phone in the window shaking while it vibrates.
#pragma once

#include <string>
#include <string_view>

namespace handset {

// The answer line to a CALL, CALLSTATE or CALLEND request (call_request.h), from the socket's
// serving thread: the work is done on the user-interface thread.
std::string AnswerCallRequest(std::string_view line);

// The screen is going: a call still ringing ends ("closed") and its sound stops.
void EndScreenCalls();

}  // namespace handset
