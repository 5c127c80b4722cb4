// What the fuzz targets share: a reader that takes the input front to back,
// so that seeds can be written by hand, and the invariant check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SysUtils.h"

namespace fuzz {

// The expectations are worked out on std::string, apart from the text type
// under test; these convert byte for byte, embedded NULs included.
inline std::string ToStd(const AnsiString& text) { return std::string(text.c_str(), text.size()); }
inline AnsiString ToAnsi(const std::string& text) { return AnsiString(text.data(), text.size()); }

// Past the end of the input every byte reads as 0 and every run of bytes
// as shorter, so any input is a valid one.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  std::uint32_t U32() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{Byte()} << shift;
    return value;
  }

  // One length byte, then up to that many bytes.
  std::string Counted() {
    const std::size_t wanted = Byte();
    const std::size_t n = wanted < size_ - pos_ ? wanted : size_ - pos_;
    std::string bytes(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Printable form of a byte string for the failure report.
inline std::string Shown(const std::string& bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '"') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out + "\"";
}

// A broken invariant aborts, so that libFuzzer keeps the input as a crash
// (a plain failure return would be ignored).
inline void Require(bool holds, const char* invariant, const std::string& got = {},
                    const std::string& expected = {}) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n  got:      %s\n  expected: %s\n", invariant,
               Shown(got).c_str(), Shown(expected).c_str());
  std::abort();
}

}  // namespace fuzz
