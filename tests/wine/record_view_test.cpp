// Which registry view the programs read and change. On 64-bit Windows a
// 32-bit program sees HKLM\SOFTWARE through WOW6432Node, where a 32-bit
// installer writes the record; the x86_64 twins see the 64-bit view. Either
// way a record written only to the other view is not theirs.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

using namespace winetest;

namespace {

class RecordViewTest : public LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    DeleteRecordKey(OtherView());
    folder_ = root_ + "Games\\";
    CopyTo(BinDir() + "Kelvaro.exe", folder_ + "Kelvaro.exe");
  }
  void TearDown() override {
    LaunchFixture::TearDown();
    DeleteRecordKey(OtherView());
  }

  std::string folder_;
};

TEST_F(RecordViewTest, TheLauncherDoesNotFindARecordInTheOtherView) {
  const std::string disc = root_ + "Disc\\";
  PlaceProgram(disc + "Torvane.exe");
  SetRecordText("TorvanePath", disc, OtherView());
  Child& launcher = Launch(folder_ + "Kelvaro.exe");

  HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr) << "exit code " << launcher.Wait(0);
  ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
  EXPECT_EQ(launcher.Wait(kWait), 0u);
  EXPECT_TRUE(Starts().empty());
}

TEST_F(RecordViewTest, TheLauncherTakesItsOwnViewsRecordOverTheOthers) {
  const std::string own = root_ + "Own\\";
  const std::string other = root_ + "Other\\";
  PlaceProgram(own + "Torvane.exe");
  PlaceProgram(other + "Torvane.exe");
  SetRecordText("TorvanePath", own);
  SetRecordText("TorvanePath", other, OtherView());
  Launch(folder_ + "Kelvaro.exe");

  ASSERT_TRUE(WaitForStarts(1));
  const std::vector<Start> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].exe, own + "Torvane.exe");
}

TEST_F(RecordViewTest, TheCleanupLeavesTheOtherViewAlone) {
  for (REGSAM view : {RecordView(), OtherView()}) {
    SetRecordText("TorvanePath", "D:\\Application\\", view);
    SetRecordText("User Code", "1234-5678", view);
  }
  Child cleanup(BinDir() + "Dunmora.exe");
  ASSERT_TRUE(cleanup.started());
  EXPECT_EQ(cleanup.Wait(kWait), 0u);

  EXPECT_FALSE(RecordValueExists("TorvanePath"));
  EXPECT_FALSE(RecordValueExists("User Code"));
  EXPECT_TRUE(RecordValueExists("TorvanePath", OtherView()));
  EXPECT_TRUE(RecordValueExists("User Code", OtherView()));
}

}  // namespace
