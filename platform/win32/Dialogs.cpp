// Placeholder until the window layer lands.
#include "Dialogs.h"

#include <windows.h>

TModalResult MessageDlg(const AnsiString& text, TMsgDlgType, std::initializer_list<TMsgDlgBtn>,
                        int) {
  return MessageBoxA(nullptr, text.c_str(), "Confirm", MB_OK | MB_ICONQUESTION) == IDOK ? mrOk
                                                                                       : mrCancel;
}
