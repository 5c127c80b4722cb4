// Placeholder until the window layer lands.
#include "Forms.h"

#include <windows.h>

namespace {
TApplication application;
}
TApplication* Application = &application;

TForm::TForm(const char*) {}
TForm::~TForm() = default;
void TForm::Close() { Application->Terminate(); }
void TApplication::Initialize() {}
void TApplication::AddForm(TForm* form) {
  forms_.emplace_back(form);
  if (form->OnCreate) form->OnCreate();
}
AnsiString TApplication::ExeName() const {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return AnsiString(path, n);
}
void TApplication::Run() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
}
void TApplication::Terminate() { PostQuitMessage(0); }
void HideWindow(TWindowHandle window) { ShowWindow(static_cast<HWND>(window), SW_HIDE); }
