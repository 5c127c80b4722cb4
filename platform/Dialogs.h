// The standard message dialog.
#pragma once

#include <initializer_list>

#include "SysUtils.h"

// Only what our programs show: a confirmation with one OK button.
enum TMsgDlgType { mtConfirmation };
enum TMsgDlgBtn { mbOK };

using TModalResult = int;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;

// Shows a modal message box centred on the screen, with the type's caption
// ("Confirm") and icon (the question mark). `text` is in
// Windows-1252 whatever the system's ANSI code page. Only the OK button is
// offered; it is both the default and the cancel button, so OK, Enter and
// Escape answer mrOk, while closing the box from its title bar (close
// button, Alt+F4, system menu) answers mrCancel.
TModalResult MessageDlg(const AnsiString& text, TMsgDlgType type,
                        std::initializer_list<TMsgDlgBtn> buttons, int helpContext);
