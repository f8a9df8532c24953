// Message boxes. A program with a screen installs its own presenter (the window system's
// message box); without one, a box is written to standard error with its caption and
// answered with its default button, as a process without a screen has no one to ask.
#pragma once

#include <cstdint>
#include <string_view>

namespace handset {

inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbDefButton2 = 0x100;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

using MessageBoxPresenter = int (*)(void* owner, std::string_view text, std::string_view caption,
                                    uint32_t flags);

// Shows the box and returns the button chosen (kIdOk, kIdYes, kIdNo).
int MessageBox(void* owner, std::string_view text, std::string_view caption, uint32_t flags);
// The presenter used from now on in this module; nullptr restores standard error.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace handset
