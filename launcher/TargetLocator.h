// Works out where Torvane.exe, the title's program, should be: in the
// Application folder beside the launcher, else in the folder that the
// installation record names.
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
  // that file exists, else the recorded folder (read afresh, empty when it
  // cannot be read) followed directly by "Torvane.exe". The second
  // candidate is not tested here.
  AnsiString Locate() const;

 private:
  AnsiString ownFolder_;
};

}  // namespace launcher
