// Kelvaro: starts the title's program, asking for the disc while it is
// missing, then stays resident and invisible. One copy at a time.
#include "Forms.h"
#include "Process.h"
#include "Unit1.h"

int main() {
  RestrictDllSearchToSystemFolder();
  if (NamedMutexAlreadyExists("Orvalen")) return 0;

  try {
    Application->Initialize();
    Application->ShowMainForm = false;
    Application->CreateForm(Form1);
    HideWindow(Application->Handle());  // no task-bar entry while resident
    Application->Run();
  } catch (...) {
    // No window could be built (a damaged executable, no desktop) or memory
    // ran out: end quietly, with the same status as every other path.
  }
  return 0;
}
