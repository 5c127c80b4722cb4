// Base exception and the file test. No <windows.h> here: programs and the
// record include only these neutral headers.
#pragma once

#include <string>

// Text of the system: byte strings in the ANSI code page.
using AnsiString = std::string;

class Exception {
 public:
  explicit Exception(AnsiString message) : message_(std::move(message)) {}
  virtual ~Exception() = default;
  const AnsiString& Message() const { return message_; }

 private:
  AnsiString message_;
};

// True when `path` names an existing file (not a folder) whose last-write
// time can be expressed as a DOS date and time. A relative path is resolved
// against the current directory.
bool FileExists(const AnsiString& path);
