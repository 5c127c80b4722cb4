// Dunmora: at the title's removal, deletes values from the installation
// record, unless its marker asks to spare them once. Shows nothing.
#include "Forms.h"
#include "Unit1.h"

int main() {
  Application->Initialize();
  Application->CreateForm(Form1);  // does the work and asks to quit
  Application->Run();
  return 0;
}
