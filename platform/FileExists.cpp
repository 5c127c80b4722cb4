// The file test's rule, in a file of its own: a program that never tests a
// file (the cleanup) then links no directory search.
#include "FileApi.h"
#include "SysUtils.h"

bool FileExists(const AnsiString& path) {
  fileapi::Entry entry;
  // Whatever its date: a file stamped before 1980 or after 2107, which a DOS
  // date cannot hold (a disc mastered with time stamps of 0, say), is there
  // all the same, and a user told to insert the disc could do nothing.
  return fileapi::Find(path.c_str(), &entry) && !entry.folder;
}
