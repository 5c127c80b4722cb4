#include "TargetLocator.h"

#include <cstdint>

#include "DriveApi.h"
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

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The recorded folder's drive letter, upper case, when the folder starts
// "X:\"; else '\0': a folder that is empty, relative or on a network share
// names no drive whose letter could have moved.
char RecordedDriveLetter(const AnsiString& folder) {
  if (folder.size() < 3 || folder[1] != ':' || folder[2] != '\\') return '\0';
  const char letter = UpperLetter(folder[0]);
  return letter >= 'A' && letter <= 'Z' ? letter : '\0';
}

// The program at the recorded folder's place on another CD-ROM drive, the
// first in letter order that has it; empty when none has. Windows gives a
// disc image, a USB disc drive or a second drive whichever letter is free,
// so the letter recorded at installation may no longer be the disc's.
// Drives of other types are never searched: the title comes from a disc,
// and a USB stick or a network drive is anyone's.
AnsiString OnAnotherCdRomDrive(const AnsiString& folder) {
  const char recorded = RecordedDriveLetter(folder);
  if (recorded == '\0') return {};
  const AnsiString rest = folder.substr(2) + kTargetName;  // from the backslash after "X:"
  const std::uint32_t drives = driveapi::LogicalDrives();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == recorded || (drives & (std::uint32_t{1} << (letter - 'A'))) == 0) continue;
    if (!driveapi::IsCdRom(letter)) continue;
    AnsiString candidate = letter + (':' + rest);
    if (FileExists(candidate)) return candidate;
  }
  return {};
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
  const AnsiString folder = RecordedFolder();
  AnsiString recorded = folder + kTargetName;
  if (FileExists(recorded)) return recorded;
  AnsiString moved = OnAnotherCdRomDrive(folder);
  return moved.empty() ? recorded : moved;
}

}  // namespace launcher
