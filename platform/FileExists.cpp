// The file test's rule, in a file of its own: a program that never tests a
// file (the cleanup) then links no directory search.
#include <cstddef>

#include "FileApi.h"
#include "SysUtils.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The length of a device prefix ("\\?\", or "//?/" with either slash, and
// "\??\") at the start of `path`, else 0: its "?" is no wildcard.
std::size_t DevicePrefix(const char* path) {
  if (IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == '?' && IsSeparator(path[3]))
    return 4;
  if (path[0] == '\\' && path[1] == '?' && path[2] == '?' && path[3] == '\\') return 4;
  return 0;
}

// The system's search takes "*", "?", "<", ">" and '"' as wildcards and
// finds the first entry that fits, while no file name may hold one: such a
// path names no file, and starting it would fail.
bool HoldsWildcard(const char* path) {
  for (const char* c = path + DevicePrefix(path); *c != '\0'; ++c) {
    if (*c == '*' || *c == '?' || *c == '<' || *c == '>' || *c == '"') return true;
  }
  return false;
}

}  // namespace

bool FileExists(const AnsiString& path) {
  if (HoldsWildcard(path.c_str())) return false;
  fileapi::Entry entry;
  // Whatever its date: a file stamped before 1980 or after 2107, which a DOS
  // date cannot hold (a disc mastered with time stamps of 0, say), is there
  // all the same, and a user told to insert the disc could do nothing.
  return fileapi::Find(path.c_str(), &entry) && !entry.folder;
}
