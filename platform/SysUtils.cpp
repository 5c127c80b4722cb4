/*
 * Owns the memory behind AnsiString: text sits in one heap block with a NUL after its last byte,
 * or in no block at all for a string that was made empty. Resizing and appending build a new block
 * through NewText, copy into it and only then free the old one, so a failed allocation leaves the
 * string as it was.
 */
#include "SysUtils.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

// Room for `length` bytes and the NUL, zeroed; nullptr when there is no
// memory, or when length + 1 would wrap to an empty block that the caller
// then writes past.
char* NewText(std::size_t length) noexcept {
  if (length >= AnsiString::npos) return nullptr;
  return new (std::nothrow) char[length + 1]();
}

}  // namespace

AnsiString::AnsiString(const char* text) : AnsiString(text, text ? std::strlen(text) : 0) {}

AnsiString::AnsiString(const char* bytes, std::size_t length) {
  if (length == 0) return;
  data_ = NewText(length);
  if (data_ == nullptr) throw std::bad_alloc();
  std::memcpy(data_, bytes, length);
  length_ = length;
}

AnsiString::AnsiString(AnsiString&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

// The parameter is already a separate copy or a moved value, so self-assignment works, and the old
// block is freed when the parameter goes.
AnsiString& AnsiString::operator=(AnsiString other) noexcept {
  std::swap(data_, other.data_);
  std::swap(length_, other.length_);
  return *this;
}

AnsiString AnsiString::substr(std::size_t pos, std::size_t count) const {
  if (pos >= length_) return {};
  const std::size_t available = length_ - pos;
  // Comparing with what is left avoids pos + count, which would wrap for the default npos: 5 bytes
  // from position 3 give 2.
  return AnsiString(data_ + pos, count < available ? count : available);
}

std::size_t AnsiString::find(char c, std::size_t pos) const {
  if (pos >= length_) return npos;
  const void* found = std::memchr(data_ + pos, c, length_ - pos);
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data_) : npos;
}

std::size_t AnsiString::rfind(char c) const {
  for (std::size_t i = length_; i > 0; --i) {
    if (data_[i - 1] == c) return i - 1;
  }
  return npos;
}

char* AnsiString::Buffer(std::size_t length) {
  char* buffer = TryBuffer(length);
  if (buffer == nullptr) throw std::bad_alloc();
  return buffer;
}

char* AnsiString::TryBuffer(std::size_t length) noexcept {
  char* resized = NewText(length);
  if (resized == nullptr) return nullptr;
  if (length_ > 0) std::memcpy(resized, data_, length_ < length ? length_ : length);
  delete[] data_;
  data_ = resized;
  length_ = length;
  return data_;
}

AnsiString& AnsiString::Append(const char* bytes, std::size_t length) {
  if (length == 0) return *this;
  // Subtracting keeps the length check from wrapping. The old block is freed only after both
  // copies, because `bytes` may point into it, as in s += s.
  char* joined = length < npos - length_ ? NewText(length_ + length) : nullptr;
  if (joined == nullptr) throw std::bad_alloc();
  if (length_ > 0) std::memcpy(joined, data_, length_);
  std::memcpy(joined + length_, bytes, length);
  delete[] data_;
  data_ = joined;
  length_ += length;
  return *this;
}

bool operator==(const AnsiString& left, const AnsiString& right) {
  return left.length_ == right.length_ &&
         (left.length_ == 0 || std::memcmp(left.data_, right.data_, left.length_) == 0);
}
