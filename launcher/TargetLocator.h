// Works out where Torvane.exe, the title's program, should be: in the
// Application folder beside the launcher, else in the folder that the
// installation record names, on the recorded drive or on whichever CD-ROM
// drive now holds the disc.
#pragma once

#include <utility>

#include "SysUtils.h"

namespace launcher {

// The folder part of the launcher's own path, ending with its last
// backslash; empty when the path has no backslash past its first byte.
// Works byte by byte, knowing nothing of double-byte characters.
AnsiString OwnFolder(const AnsiString& exePath);

class TargetLocator {
 public:
  explicit TargetLocator(AnsiString ownFolder) : ownFolder_(std::move(ownFolder)) {}

  // The candidate path: "Application\Torvane.exe" in the own folder when
  // that file exists; else the recorded folder (read afresh, empty when it
  // cannot be read) followed directly by "Torvane.exe" when that file
  // exists; else, for a folder recorded as "X:\...", the same path on the
  // first other CD-ROM drive, A to Z, where that file exists; else the
  // recorded candidate, untested. Drives are listed only in that last case.
  AnsiString Locate() const;

 private:
  AnsiString ownFolder_;
};

}  // namespace launcher
