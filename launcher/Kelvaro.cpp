// Kelvaro: starts the title's program, asking for the disc while it is
// missing, then stays resident and invisible. One copy at a time.
#include "Forms.h"
#include "Process.h"
#include "Unit1.h"

int main() {
  if (NamedMutexAlreadyExists("Orvalen")) return 0;

  Application->Initialize();
  Application->ShowMainForm = false;
  Application->CreateForm(Form1);
  HideWindow(Application->Handle());  // no task-bar entry while resident
  Application->Run();
  return 0;
}
