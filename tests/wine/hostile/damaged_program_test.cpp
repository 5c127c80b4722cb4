// A damaged program file: both programs without their form resource.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "HostileFixture.h"

using namespace winetest;
using std::string_literals::operator""s;

namespace {

// Renames the form resource in a copy of one of our programs, as damage to
// the file would: the resource directory holds its name once, in UTF-16.
bool DamageFormResource(const std::string& exe) {
  const std::string name("T\0F\0O\0R\0M\0" "1\0", 12);
  std::string bytes = ReadBytes(exe);
  const std::size_t at = bytes.find(name);
  if (at == std::string::npos || bytes.find(name, at + 1) != std::string::npos) return false;
  bytes[at] = 'X';
  WriteBytes(exe, bytes);
  return ReadBytes(exe) == bytes;
}

// Without its form the program cannot build its windows. The work comes
// first, so it is done; then the program ends quietly with status 0.
TEST_F(HostileTest, ALauncherWithoutItsFormStartsTheProgramAndEndsWithStatusZero) {
  const std::string folder = root_ + "Games\\";
  const std::string exe = PlaceLauncher(folder);
  ASSERT_TRUE(DamageFormResource(exe));
  PlaceProgram(folder + "Application\\Torvane.exe");

  Child& launcher = Launch(exe);
  EXPECT_EQ(launcher.Wait(kWait), 0u);
  const std::vector<Start> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].exe, folder + "Application\\Torvane.exe");
}

TEST_F(HostileTest, ACleanupWithoutItsFormCleansAndEndsWithStatusZero) {
  SetRecordText("TorvanePath", disc_);
  SetRecordText("User Code", "1234-5678");
  const std::string exe = root_ + "Dunmora.exe";
  CopyTo(BinDir() + "Dunmora.exe", exe);
  ASSERT_TRUE(DamageFormResource(exe));

  Child cleanup(exe);
  EXPECT_EQ(cleanup.Wait(kWait), 0u);
  EXPECT_TRUE(RecordKeyExists());
  EXPECT_FALSE(RecordValueExists("TorvanePath"));
  EXPECT_FALSE(RecordValueExists("User Code"));
}

}  // namespace
