// The raw file look-up that FileExists is built on: the seam between the
// file test's rule (SysUtils.cpp) and the system's directory search
// (win32/FileApi.cpp) or the file set of the host tests (fake/Platform.cpp).
#pragma once

#include <cstdint>

namespace fileapi {

// What a directory search reports of the entry it found.
struct Entry {
  bool folder = false;
  // 100-nanosecond intervals since 1601-01-01 UTC, as the system stores it.
  std::uint64_t lastWrite = 0;
};

// Looks `path` up as FindFirstFileA does (a relative path against the
// current directory). True when an entry is found.
bool Find(const char* path, Entry* entry);

}  // namespace fileapi
