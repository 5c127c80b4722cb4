// The message dialog's font size from what the system reports.
#include <gtest/gtest.h>

#include "DialogFont.h"

namespace {

struct HeightCase {
  long height;
  int readAtDpi;
  int dpi;
  long expected;  // 0: the box keeps its default font
};

class MessageFontHeightTest : public ::testing::TestWithParam<HeightCase> {};

TEST_P(MessageFontHeightTest, FromTheSystemsFont) {
  const HeightCase& c = GetParam();
  EXPECT_EQ(MessageFontHeight(c.height, c.readAtDpi, c.dpi), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFontHeightTest,
    ::testing::Values(
        // Read at the box's DPI: as it is.
        HeightCase{-11, 96, 96, -11}, HeightCase{-17, 144, 144, -17}, HeightCase{12, 96, 96, 12},
        // Read at the system's DPI, scaled to the box's, rounded as MulDiv does.
        HeightCase{-11, 96, 120, -14}, HeightCase{-11, 96, 144, -17}, HeightCase{-11, 96, 192, -22},
        HeightCase{-17, 144, 96, -11}, HeightCase{15, 120, 96, 12},
        // No height, or a DPI that could not be read.
        HeightCase{0, 96, 96, 0}, HeightCase{-11, 96, 0, 0}, HeightCase{-11, 0, 96, 0},
        HeightCase{-11, 96, -96, 0}));

}  // namespace
