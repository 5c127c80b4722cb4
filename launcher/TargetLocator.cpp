#include "TargetLocator.h"

#include "InstallationRecord.h"

namespace launcher {

namespace {

constexpr char kLocalTarget[] = "Application\\Torvane.exe";
constexpr char kTargetName[] = "Torvane.exe";

AnsiString RecordedFolder() {
  try {
    record::RecordHandle record;
    return record.ReadText(record::kTorvanePath);
  } catch (const ERegistryException&) {
    return {};
  }
}

}  // namespace

AnsiString OwnFolder(const AnsiString& exePath) {
  const auto last = exePath.rfind('\\');
  if (last == AnsiString::npos || last == 0) return {};
  return exePath.substr(0, last + 1);
}

AnsiString TargetLocator::Locate() const {
  AnsiString local = ownFolder_ + kLocalTarget;
  if (FileExists(local)) return local;
  // The recorded folder carries its own final backslash.
  return RecordedFolder() + kTargetName;
}

}  // namespace launcher
