// Text, the base exception and the file test. No <windows.h> here: programs
// and the record include only these neutral headers.
#pragma once

#include <cstddef>

// A byte string in the ANSI code page, embedded NULs allowed. Our own small
// value type: std::string would pull some 100 KiB of library code into
// each executable, three times their own size.
class AnsiString {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  AnsiString() noexcept = default;
  AnsiString(const char* text);  // NOLINT(google-explicit-constructor): literals read naturally
  AnsiString(const char* bytes, std::size_t length);
  AnsiString(const AnsiString& other) : AnsiString(other.data_, other.length_) {}
  AnsiString(AnsiString&& other) noexcept;
  AnsiString& operator=(AnsiString other) noexcept;
  ~AnsiString() { delete[] data_; }

  const char* c_str() const { return data_ != nullptr ? data_ : ""; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  char operator[](std::size_t index) const { return data_[index]; }

  // The bytes from `pos`, at most `count` of them.
  AnsiString substr(std::size_t pos, std::size_t count = npos) const;
  // Position of the first `c` at or after `pos`, or npos.
  std::size_t find(char c, std::size_t pos = 0) const;
  // Position of the last `c`, or npos.
  std::size_t rfind(char c) const;

  AnsiString& operator+=(const AnsiString& other) { return Append(other.data_, other.length_); }
  AnsiString& operator+=(char c) { return Append(&c, 1); }

  // Sets the length to `length` (new bytes are NUL) and gives the buffer,
  // for a system call to fill.
  char* Buffer(std::size_t length);
  // The same, or nullptr and the string unchanged when there is no memory
  // for it.
  char* TryBuffer(std::size_t length) noexcept;

  friend AnsiString operator+(AnsiString left, const AnsiString& right) {
    left += right;
    return left;
  }
  friend AnsiString operator+(AnsiString left, char right) {
    left += right;
    return left;
  }
  friend AnsiString operator+(char left, const AnsiString& right) {
    return AnsiString(&left, 1) + right;
  }
  friend bool operator==(const AnsiString& left, const AnsiString& right);
  friend bool operator!=(const AnsiString& left, const AnsiString& right) {
    return !(left == right);
  }

 private:
  AnsiString& Append(const char* bytes, std::size_t length);

  char* data_ = nullptr;  // NUL-terminated when not null
  std::size_t length_ = 0;
};

class Exception {
 public:
  explicit Exception(AnsiString message) : message_(static_cast<AnsiString&&>(message)) {}
  virtual ~Exception() = default;
  const AnsiString& Message() const { return message_; }

 private:
  AnsiString message_;
};

// True when `path` names an existing file, not a folder, whatever its
// time stamps. A relative path is resolved against the current directory;
// a path holding a wildcard names no file.
bool FileExists(const AnsiString& path);
