// Dunmora: at the title's removal, deletes values from the installation
// record, unless its marker asks to spare them once. Shows nothing.
#include "Forms.h"
#include "Process.h"
#include "Unit1.h"

int main() {
  RestrictDllSearchToSystemFolder();
  try {
    Application->Initialize();
    Application->CreateForm(Form1);  // does the work and asks to quit
    Application->Run();
  } catch (...) {
    // No window could be built (a damaged executable, no desktop) or memory
    // ran out: end quietly, with the same status as every other path.
  }
  return 0;
}
