// The file test's rule over the raw look-up: a found entry that is not a
// folder exists, whatever its time stamp.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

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

// No file name holds "*", "?", "<", ">" or '"': the system's search takes
// them as wildcards and finds whatever entry fits, so a path with one names
// no file, though the search finds one. The "?" of a device prefix is none.
struct PathCase {
  const char* what;
  const char* file;  // the one file there
  const char* path;  // the path tested
  bool exists;
};

void PrintTo(const PathCase& row, std::ostream* out) { *out << row.what; }

class FilePathTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override { fake::ResetPlatform(); }
};

TEST_P(FilePathTest, APathWithAWildcardNamesNoFile) {
  const PathCase& row = GetParam();
  fake::Platform().files = {row.file};
  fileapi::Entry entry;
  ASSERT_TRUE(fileapi::Find(row.path, &entry)) << row.what << ": the search finds nothing";
  EXPECT_EQ(FileExists(row.path), row.exists) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FilePathTest,
    ::testing::Values(
        PathCase{"the file itself", R"(C:\t\Torvane.exe)", R"(C:\t\Torvane.exe)", true},
        PathCase{"a star", R"(C:\t\Torvane.exe)", R"(C:\t\*)", false},
        PathCase{"a recorded folder C:\\t\\* before the name", R"(C:\t\Torvane.exe)",
                 R"(C:\t\*Torvane.exe)", false},
        PathCase{"a question mark", R"(C:\t\Torvane.exe)", R"(C:\t\T?rvane.exe)", false},
        PathCase{"<, the star of DOS names", R"(C:\t\Torvane.exe)", R"(C:\t\<.exe)", false},
        PathCase{">, their question mark", R"(C:\t\Torvane.exe)", R"(C:\t\Torvane.ex>)", false},
        PathCase{"\", their dot", R"(C:\t\Torvane.exe)", R"(C:\t\Torvane"exe)", false},
        PathCase{"a relative pattern", "Torvane.exe", "*", false},
        PathCase{"a star after the device prefix", R"(\\?\C:\t\Torvane.exe)", R"(\\?\C:\t\*)",
                 false},
        PathCase{"the device prefix", R"(\\?\C:\t\Torvane.exe)", R"(\\?\C:\t\Torvane.exe)",
                 true},
        PathCase{"the device prefix with slashes", "//?/C:/t/Torvane.exe",
                 "//?/C:/t/Torvane.exe", true},
        PathCase{"the object manager's prefix", R"(\??\C:\t\Torvane.exe)",
                 R"(\??\C:\t\Torvane.exe)", true}));

}  // namespace
