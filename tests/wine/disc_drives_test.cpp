// The launcher with two CD-ROM drives, D: and E:, both empty at first
// (disc_drive.sh), and the record naming D:: the disc is found in E:, as
// when a disc image or a second drive took another letter than the one
// recorded at installation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

namespace {

using winetest::kWait;

constexpr char kRecorded[] = "D:\\Application\\";
constexpr char kOnSecondDrive[] = "E:\\Application\\Torvane.exe";

class DiscDrivesTest : public winetest::LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    SetEnvironmentVariableA("ORVALEN_TARGET_STAY", nullptr);  // the title logs and ends
    slot_ = winetest::EnvironmentText("ORVALEN_SECOND_DISC_SLOT");
    ASSERT_FALSE(slot_.empty() || winetest::EnvironmentText("ORVALEN_DISC_SLOT").empty())
        << "run it through disc_drive.sh";
    ASSERT_EQ(GetDriveTypeA("D:\\"), static_cast<UINT>(DRIVE_CDROM));
    ASSERT_EQ(GetDriveTypeA("E:\\"), static_cast<UINT>(DRIVE_CDROM));
    ASSERT_TRUE(winetest::SetRecordText("TorvanePath", kRecorded));
    ASSERT_TRUE(winetest::CopyTo(winetest::BinDir() + "Kelvaro.exe", root_ + "Kelvaro.exe"));
  }

  void TearDown() override {
    winetest::KillProcessesUnder("E:\\");
    winetest::RemoveTree(slot_);  // the disc out again
    LaunchFixture::TearDown();
  }

  // The disc goes into E: at once, as a drive's contents appear: made
  // beside the slot, then moved into it.
  void InsertDiscInSecondDrive() {
    const std::string made = slot_ + ".new";
    PlaceProgram(made + "\\Application\\Torvane.exe");
    ASSERT_TRUE(MoveFileA(made.c_str(), slot_.c_str())) << GetLastError();
    ASSERT_TRUE(winetest::FileExistsAt(kOnSecondDrive));
  }

  // Exactly one start, of the program on E:, and the launcher resident
  // with no box left.
  void ExpectStartedFromSecondDrive(winetest::Child& launcher) {
    ASSERT_TRUE(WaitForStarts(1));
    const std::vector<winetest::Start> starts = winetest::ParseLog(winetest::ReadBytes(log_));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].exe, kOnSecondDrive);
    EXPECT_TRUE(winetest::WaitUntilResident(launcher));
    EXPECT_EQ(winetest::WindowOfClass(launcher.pid(), L"#32770"), nullptr);
  }

  std::string slot_;
};

TEST_F(DiscDrivesTest, DiscInTheSecondDriveIsStartedWithoutAPrompt) {
  InsertDiscInSecondDrive();
  winetest::Child& launcher = Launch(root_ + "Kelvaro.exe");
  ExpectStartedFromSecondDrive(launcher);
}

TEST_F(DiscDrivesTest, DiscPutInTheSecondDriveAtThePromptIsStartedOnOk) {
  winetest::Child& launcher = Launch(root_ + "Kelvaro.exe");
  HWND prompt = winetest::WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr);
  winetest::ExpectDiscPromptContent(prompt);

  InsertDiscInSecondDrive();
  ASSERT_TRUE(winetest::Answer(prompt, winetest::DialogAnswer::Click));
  ExpectStartedFromSecondDrive(launcher);
}

}  // namespace
