// The cleanup's only form: its creation runs the cleanup and ends the
// application.
#pragma once

#include "Forms.h"

class TForm1 : public TForm {
 public:
  TForm1();
  void FormCreate();
};

extern TForm1* Form1;

// Removes "TorvanePath" and "User Code" from the installation record unless
// its "Uninstall" marker reads exactly "Disabled"; deletes the marker on
// every run, so that it spares the values once.
void CleanInstallationRecord();
