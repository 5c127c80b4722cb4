// The message dialog's font size from what the system reports.
#include <gtest/gtest.h>

#include "DialogFont.h"

namespace {

struct PointsCase {
  long height;
  int dpi;
  unsigned short points;  // 0: the dialog keeps its default font
};

class MessageFontPointsTest : public ::testing::TestWithParam<PointsCase> {};

TEST_P(MessageFontPointsTest, FromHeightAndDpi) {
  EXPECT_EQ(MessageFontPoints(GetParam().height, GetParam().dpi), GetParam().points);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFontPointsTest,
    ::testing::Values(PointsCase{-11, 96, 8}, PointsCase{-12, 96, 9}, PointsCase{12, 96, 9},
                      PointsCase{-16, 144, 8}, PointsCase{-24, 192, 9},
                      // No height, or a screen whose DPI could not be read.
                      PointsCase{0, 96, 0}, PointsCase{-11, 0, 0}, PointsCase{-11, -96, 0}));

}  // namespace
