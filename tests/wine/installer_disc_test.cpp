// The disc image mastered from the installer examples' layout
// (installer/disc), as drive D: of type cdrom (disc_drive.sh): with the
// record pointing at the disc, the launcher asks for it while the drive is
// empty, and starts the title from it once it is in and OK is answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

namespace {

using winetest::kWait;

class DiscTest : public winetest::LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    SetEnvironmentVariableA("ORVALEN_TARGET_STAY", nullptr);  // the title logs and ends
    image_ = winetest::EnvironmentText("ORVALEN_DISC_IMAGE");
    slot_ = winetest::EnvironmentText("ORVALEN_DISC_SLOT");
    ASSERT_FALSE(image_.empty() || slot_.empty()) << "run it through disc_drive.sh";
  }

  void TearDown() override {
    winetest::KillProcessesUnder("D:\\");
    MoveFileA(slot_.c_str(), image_.c_str());  // the disc out again
    LaunchFixture::TearDown();
  }

  std::string image_;
  std::string slot_;
};

TEST_F(DiscTest, AsksForTheDiscWhileTheDriveIsEmptyThenStartsTheTitleFromIt) {
  ASSERT_TRUE(winetest::SetRecordText("TorvanePath", "D:\\Application\\"));
  ASSERT_TRUE(winetest::CopyTo(winetest::BinDir() + "Kelvaro.exe", root_ + "Kelvaro.exe"));
  winetest::Child& launcher = Launch(root_ + "Kelvaro.exe");
  HWND prompt = winetest::WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr);
  winetest::ExpectDiscPromptContent(prompt);

  // The disc goes in: the drive is a CD-ROM drive holding the image's files.
  ASSERT_TRUE(MoveFileA(image_.c_str(), slot_.c_str())) << GetLastError();
  EXPECT_EQ(GetDriveTypeA("D:\\"), static_cast<UINT>(DRIVE_CDROM));
  ASSERT_TRUE(winetest::FileExistsAt("D:\\Application\\Torvane.exe"));
  EXPECT_TRUE(winetest::FileExistsAt("D:\\autorun.inf"));

  ASSERT_TRUE(winetest::Answer(prompt, winetest::DialogAnswer::Click));
  ASSERT_TRUE(WaitForStarts(1));
  const std::vector<winetest::Start> starts = winetest::ParseLog(winetest::ReadBytes(log_));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].exe, "D:\\Application\\Torvane.exe");
  EXPECT_TRUE(winetest::WaitUntilResident(launcher));
}

}  // namespace
