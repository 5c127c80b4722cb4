#include "Unit1.h"

#include "InstallationRecord.h"

TForm1* Form1 = nullptr;

namespace {

// An unreadable marker counts as not set.
AnsiString ReadMarker() {
  try {
    record::RecordHandle record;
    return record.ReadText(record::kUninstall);
  } catch (const ERegistryException&) {
    return "Enabled";
  }
}

}  // namespace

void CleanInstallationRecord() {
  // Each step opens and closes its own handle.
  const AnsiString marker = ReadMarker();
  record::RecordHandle().DeleteValue(record::kUninstall);
  if (marker == "Disabled") return;

  record::RecordHandle record;
  record.DeleteValue(record::kTorvanePath);
  record.DeleteValue(record::kUserCode);
}

TForm1::TForm1() : TForm("TFORM1") {
  OnCreate = [](TForm& sender) { static_cast<TForm1&>(sender).FormCreate(); };
}

void TForm1::FormCreate() {
  CleanInstallationRecord();
  Application->Terminate();
}
