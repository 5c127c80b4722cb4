#include "FileApi.h"

#include <windows.h>

#include "QuietDriveErrors.h"

namespace fileapi {

namespace {

// The path may be on a drive with no disc in it.
HANDLE QuietFindFirst(const char* path, WIN32_FIND_DATAA* found) {
  const QuietDriveErrors quiet;
  return FindFirstFileA(path, found);
}

}  // namespace

bool Find(const char* path, Entry* entry) {
  WIN32_FIND_DATAA found;
  HANDLE search = QuietFindFirst(path, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  entry->folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->lastWrite = (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                     found.ftLastWriteTime.dwLowDateTime;
  return true;
}

}  // namespace fileapi
