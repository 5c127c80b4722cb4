// How the disc prompt should be laid out at one DPI, checked from its
// window (in this process or another): the look the system gives that DPI,
// and the box's dialog-unit layout built from it.
#pragma once

#include <windows.h>

namespace winetest {

// The system's message font and icon size at `dpi` (the per-DPI calls of
// Windows 10 1607, which the tests themselves always use).
struct PromptLook {
  UINT dpi = 0;
  LOGFONTW font = {};
  SIZE icon = {};
};
PromptLook SystemLookAt(UINT dpi);
// The same as systems before Windows 10 1607 make it: the system's message
// font and icon size at the system DPI, scaled to `dpi` (rounded as MulDiv
// rounds).
PromptLook ScaledSystemLookAt(UINT dpi);

// The DPI a test's Wine session was started at (its monitor's), and the
// system DPI of the processes it starts, from tests/wine/session.sh; 0
// when not run through it.
UINT SessionDpi();
UINT SystemDpiOfSession();

// Checks `prompt` against `look`: its font (when it is this process's
// box), the text whole in that font, the icon of that size, the margins,
// gaps and button of that font's dialog units, every control inside the
// client area, and the client area just what the content needs (a frame
// measured at another DPI than the one drawn makes it too small or too
// large). Gives the client size the content needs.
SIZE ExpectPromptLaidOut(HWND prompt, const PromptLook& look);

// Centred on the work area of its monitor (within a pixel).
void ExpectCentred(HWND prompt);

SIZE ClientSize(HWND window);
// A control's place in its dialog's client area.
RECT PlaceIn(HWND dialog, HWND control);

}  // namespace winetest
