/*
 * Tells which drive letters exist and whether one is a CD-ROM, without Windows' missing-disc box.
 */
#include "DriveApi.h"

#include <windows.h>

#include "QuietDriveErrors.h"

namespace driveapi {

std::uint32_t LogicalDrives() { return GetLogicalDrives(); }

bool IsCdRom(char letter) {
  const char root[] = {letter, ':', '\\', '\0'};
  const QuietDriveErrors quiet;
  return GetDriveTypeA(root) == DRIVE_CDROM;
}

}  // namespace driveapi
