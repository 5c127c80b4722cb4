// The installation record: the registry key that the title's installation
// creates and fills, and that both programs share. Nothing here creates the
// key, writes a value or deletes the key.
#pragma once

#include "Registry.h"

namespace record {

constexpr char kKeyPath[] = "SOFTWARE\\Quillery\\Orvalen";  // under HKEY_LOCAL_MACHINE
constexpr char kTorvanePath[] = "TorvanePath";  // folder of Torvane.exe, with its final backslash
constexpr char kUninstall[] = "Uninstall";      // cleanup marker: "Disabled" spares values once
constexpr char kUserCode[] = "User Code";

// One use of the record: opened when constructed, closed when destroyed.
// Handles are never kept beyond one step, so every step sees the record as
// it is now.
class RecordHandle {
 public:
  // Opens the key for all access, else for reading; when both fail there
  // is no open key, reads yield the empty text and deletes do nothing.
  RecordHandle();

  // The value's text; throws ERegistryException for data that cannot be
  // fetched or is not text (see TRegistry::ReadString).
  AnsiString ReadText(const AnsiString& name);

  // Deletes the value if it can; the outcome does not matter to any caller.
  void DeleteValue(const AnsiString& name);

 private:
  TRegistry registry_;
};

}  // namespace record
