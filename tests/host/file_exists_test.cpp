// The file test's rule over the raw look-up: a found entry that is not a
// folder exists, whatever its time stamp.
#include <gtest/gtest.h>

#include <cstdint>

#include "FakePlatform.h"
#include "FileApi.h"
#include "SysUtils.h"

namespace {

// In the system's units (100 ns since 1601-01-01 UTC).
constexpr std::uint64_t k1970 = 116444736000000000ULL;      // time 0 of a reproducible build
constexpr std::uint64_t kLast1979 = 119600063980000000ULL;  // 2 s before a DOS date can start
constexpr std::uint64_t k1980 = 119600064000000000ULL;
constexpr std::uint64_t kLast2107 = 159992927980000000ULL;
constexpr std::uint64_t k2108 = 159992928000000000ULL;      // past a DOS date's end
constexpr std::uint64_t kLatest = 0x7FFFFFFFFFFFFFFFULL;    // the largest time Windows takes

struct EntryCase {
  const char* what;
  bool folder;
  std::uint64_t lastWrite;
  bool exists;
};

class FileExistsTest : public ::testing::TestWithParam<EntryCase> {
 protected:
  void SetUp() override { fake::ResetPlatform(); }
};

TEST_P(FileExistsTest, AFoundFileExistsAndAFolderNeverDoes) {
  const EntryCase& entry = GetParam();
  fake::Platform().entries["D:\\Application\\Torvane.exe"] = {entry.folder, entry.lastWrite};
  EXPECT_EQ(FileExists("D:\\Application\\Torvane.exe"), entry.exists) << entry.what;
  EXPECT_EQ(fake::Platform().fileChecks.size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, FileExistsTest,
    ::testing::Values(EntryCase{"1601, the system's time 0", false, 0, true},
                      EntryCase{"1970", false, k1970, true},
                      EntryCase{"the last DOS-less second of 1979", false, kLast1979, true},
                      EntryCase{"1980", false, k1980, true},
                      EntryCase{"2107", false, kLast2107, true},
                      EntryCase{"2108", false, k2108, true},
                      EntryCase{"the latest time", false, kLatest, true},
                      EntryCase{"a folder of 1980", true, k1980, false},
                      EntryCase{"a folder of 1970", true, k1970, false}));

TEST(FileExistsMissingTest, NothingFoundIsNoFile) {
  fake::ResetPlatform();
  fake::Platform().files = {"D:\\Application\\Torvane.exe"};
  EXPECT_FALSE(FileExists("D:\\Application\\Torvane.ex"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(FileExists("D:\\Application\\Torvane.exe"));
}

}  // namespace
