#include "SysUtils.h"

#include <windows.h>

bool FileExists(const AnsiString& path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // A file whose time has no DOS form (before 1980, after 2107) counts as absent.
  FILETIME local;
  WORD dosDate = 0;
  WORD dosTime = 0;
  return FileTimeToLocalFileTime(&found.ftLastWriteTime, &local) &&
         FileTimeToDosDateTime(&local, &dosDate, &dosTime);
}
