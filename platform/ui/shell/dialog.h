// Dialogs from templates, run modally with a dialog procedure, and the smartphone's form
// handling: Up/Down move the focus between the controls that take it, Left/Right, digits and
// the action key go to the focused control, back sends IDCANCEL. A form taller than the dialog
// scrolls so that the focused control (and its label above it) stays in view.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/resources.h"
#include "platform/ui/window.h"

namespace handset {

using DLGPROC = intptr_t (*)(HWND dialog, uint32_t code, WPARAM wParam, LPARAM lParam);

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr const char* WC_DIALOG = "#32770";

// Runs the template modally over the owner (disabled meanwhile); returns EndDialog's result,
// or -1 when the template is missing or the dialog cannot be created.
intptr_t DialogBoxParam(HINSTANCE instance, int templateId, HWND owner, DLGPROC procedure,
                        LPARAM initParam);
intptr_t DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* dialog, HWND owner,
                                DLGPROC procedure, LPARAM initParam);
// Ends the modal run once the current message is handled; the window is destroyed then.
bool EndDialog(HWND dialog, intptr_t result);
// The form keys; true when the message was used and must not be dispatched.
bool IsDialogMessage(HWND dialog, MSG* message);
// The dialog's own window procedure; the dialog procedure answers first.
LRESULT DefDlgProc(HWND dialog, uint32_t code, WPARAM wParam, LPARAM lParam);

LRESULT SendDlgItemMessage(HWND dialog, int id, uint32_t code, WPARAM wParam, LPARAM lParam);
bool SetDlgItemText(HWND dialog, int id, const char* text);
std::string GetDlgItemText(HWND dialog, int id);
bool CheckDlgButton(HWND dialog, int id, int check);
int IsDlgButtonChecked(HWND dialog, int id);

// Full-screen set-up of a dialog (SHInitDialog).
inline constexpr uint32_t SHIDIM_FLAGS = 0x0001;
inline constexpr uint32_t SHIDIF_DONEBUTTON = 0x0001;
inline constexpr uint32_t SHIDIF_SIZEDLG = 0x0002;
inline constexpr uint32_t SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
inline constexpr uint32_t SHIDIF_SIPDOWN = 0x0008;
inline constexpr uint32_t SHIDIF_FULLSCREENNOMENUBAR = 0x0010;

struct SHINITDLGINFO {
    uint32_t dwMask = SHIDIM_FLAGS;
    HWND hDlg = nullptr;
    uint32_t dwFlags = 0;
};
// Sizes the dialog to the work area (the input panel is never up on this handset).
bool SHInitDialog(SHINITDLGINFO* info);

// The shell's scroll-reset message: wParam non-zero scrolls back to the top, lParam non-zero
// measures the form again (after controls were moved, shown or hidden).
inline constexpr uint32_t DM_RESETSCROLL = 0x0402;

// The form's scroll offset in pixels (0 at the top), for tests and pictures.
int DialogScrollOffset(HWND dialog);

}  // namespace handset
