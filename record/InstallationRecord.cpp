/*
 * Holds one registry object per handle, so the access won in the constructor decides whether later
 * reads and deletes take effect.
 */
#include "InstallationRecord.h"

namespace record {

RecordHandle::RecordHandle() {
  registry_.SetRootKey(TRootKey::LocalMachine);
  if (!registry_.OpenKey(kKeyPath)) registry_.OpenKeyReadOnly(kKeyPath);
}

AnsiString RecordHandle::ReadText(const AnsiString& name) { return registry_.ReadString(name); }

void RecordHandle::DeleteValue(const AnsiString& name) { registry_.DeleteValue(name); }

}  // namespace record
