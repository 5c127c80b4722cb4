// Finds, reads and answers a message box of another process, the way a
// user would: keys go through the system's input queue, not as posted
// messages, so the box sees them as real presses.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace winetest {

// Top-level windows of process `pid`, hidden ones included.
std::vector<HWND> TopLevelWindows(DWORD pid);
std::wstring ClassNameOf(HWND window);
std::wstring TextOf(HWND window);

// A visible dialog box (class "#32770") of process `pid` with the given
// caption, other than `except`; nullptr when none shows within `ms`.
HWND WaitForDialog(DWORD pid, const std::wstring& caption, DWORD ms, HWND except = nullptr);

struct DialogButton {
  std::wstring text;
  int id = 0;
  bool isDefault = false;  // BS_DEFPUSHBUTTON
};

// The controls of a box, by kind.
struct DialogContents {
  std::vector<std::wstring> texts;  // static texts
  std::vector<HWND> icons;          // icon statics (SS_ICON)
  std::vector<DialogButton> buttons;
};

DialogContents ReadDialog(HWND dialog);

// The system's message icons (IDI_QUESTION, IDI_EXCLAMATION, IDI_HAND,
// IDI_ASTERISK).
enum class SystemIcon { None, Question, Exclamation, Hand, Asterisk };

// Which system message icon the icon control shows. Icon handles cannot be
// compared across processes under Wine, so this compares the control's
// pixels on the screen with each icon drawn here on the control's own
// background. Waits up to `ms` for the box to be painted.
SystemIcon ShownSystemIcon(HWND iconControl, DWORD ms);

enum class DialogAnswer {
  Click,         // BM_CLICK on the OK button
  Enter,         // key press
  Escape,        // key press
  CloseCommand,  // the title bar's close button or system menu: WM_SYSCOMMAND SC_CLOSE
  AltF4,         // key press
  CloseMessage,  // WM_CLOSE
};

const char* NameOf(DialogAnswer answer);

// Gives the answer; for key presses, brings the box to the foreground
// first. False when the box could not be made the foreground window.
bool Answer(HWND dialog, DialogAnswer answer);

// True once `window` no longer exists, within `ms`.
bool WaitGone(HWND window, DWORD ms);

}  // namespace winetest
