// The launcher's only form: never shown; its creation runs the whole start
// sequence.
#pragma once

#include "Forms.h"

class TForm1 : public TForm {
 public:
  TForm1();
  void FormCreate();
};

extern TForm1* Form1;
