#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "SysUtils.h"

namespace {

TEST(AnsiStringBufferTest, GrowsAndShrinksKeepingTheBytesItCanHold) {
  struct Case {
    const char* before;
    std::size_t length;
    const char* expected;  // then NULs up to `length`
  };
  const Case cases[] = {
      {"", 0, ""}, {"", 3, ""}, {"abc", 6, "abc"}, {"abcdef", 2, "ab"}, {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    AnsiString text(c.before);
    char* buffer = text.TryBuffer(c.length);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(text.size(), c.length) << c.before << " -> " << c.length;
    const std::size_t kept = std::strlen(c.expected);
    EXPECT_EQ(std::memcmp(buffer, c.expected, kept), 0) << c.before << " -> " << c.length;
    for (std::size_t i = kept; i <= c.length; ++i) EXPECT_EQ(buffer[i], '\0') << i;
  }
}

// One more than the largest size is no size: the room for the NUL must not
// wrap to an empty allocation that the caller then writes past.
TEST(AnsiStringBufferTest, ASizeWithNoRoomForItsNulIsRefusedAndTheTextKept) {
  AnsiString text("E:\\Data\\");
  EXPECT_EQ(text.TryBuffer(SIZE_MAX), nullptr);
  EXPECT_EQ(text, AnsiString("E:\\Data\\"));
  EXPECT_THROW(text.Buffer(SIZE_MAX), std::bad_alloc);
  EXPECT_EQ(text, AnsiString("E:\\Data\\"));
}

TEST(AnsiStringBufferTest, ACopyOfNoCountableSizeIsRefusedBeforeAnyByteIsRead) {
  const char byte = 'x';
  EXPECT_THROW(AnsiString(&byte, SIZE_MAX), std::bad_alloc);
}

}  // namespace
