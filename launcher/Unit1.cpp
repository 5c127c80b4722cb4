#include "Unit1.h"

#include "Dialogs.h"
#include "Process.h"
#include "TargetLocator.h"

TForm1* Form1 = nullptr;

namespace {

// The disc prompt, in Windows-1252 ("\xE9" is é).
constexpr char kDiscPrompt[] =
    "Veuillez ins\xE9rer le CD \"L'Orvalen\" dans le lecteur, et ensuite, cliquer OK.";

}  // namespace

TForm1::TForm1() : TForm("TFORM1") {
  OnCreate = [](TForm& sender) { static_cast<TForm1&>(sender).FormCreate(); };
}

// Asks for the disc for as long as the program is missing and the user
// answers OK; then looks once more and starts what that look finds.
void TForm1::FormCreate() {
  const launcher::TargetLocator locator(launcher::OwnFolder(Application->ExeName()));

  bool dismissed = false;
  while (!FileExists(locator.Locate()) && !dismissed) {
    if (MessageDlg(kDiscPrompt, mtConfirmation, {mbOK}, 0) != mrOk) dismissed = true;
  }

  // A fresh look: the disc may have arrived while the prompt was closed.
  const AnsiString target = locator.Locate();
  if (FileExists(target)) {
    try {
      StartProgram(target);  // a failed start goes unnoticed: we stay resident all the same
    } catch (...) {
    }
  } else {
    Application->Terminate();
  }
}
