// The drive list and the drive test that the launcher looks for its disc
// with: the seam between the locator's rule (launcher/TargetLocator.cpp)
// and the system (win32/DriveApi.cpp) or the drives of the host tests
// (fake/Platform.cpp).
#pragma once

#include <cstdint>

namespace driveapi {

// The drives the system has now, as GetLogicalDrives gives them: bit 0 for
// A:, bit 25 for Z:.
std::uint32_t LogicalDrives();

// Whether drive `letter` ('A' to 'Z') is a CD-ROM drive, as the system
// reports its type (a mounted disc image is one), with or without a disc in
// it. False for a drive that is gone.
bool IsCdRom(char letter);

}  // namespace driveapi
