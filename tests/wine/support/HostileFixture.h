// The fixture of the tests of both programs under hostile conditions (bad
// record data, odd paths, races, a soak, the end of the session): a launch
// fixture with a folder the record can name, and the outcomes they check.
//
// The fake Torvane.exe logs each start (its path, command line and current
// directory) and stays until killed, so that every start can be counted as a
// running process. All waits are hang guards, never assertions about time.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

namespace winetest {

class HostileTest : public LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    disc_ = root_ + "Disc\\";
    MakeDirs(disc_);
  }

  // A copy of Kelvaro.exe in `folder` (with its final backslash).
  std::string PlaceLauncher(const std::string& folder) {
    CopyTo(BinDir() + "Kelvaro.exe", folder + "Kelvaro.exe");
    return folder + "Kelvaro.exe";
  }

  // The launcher has started exactly `target` and nothing else, sits
  // resident with nothing on the screen, and ends with status 0 when its
  // application window is closed.
  void ExpectStartsOnly(Child& launcher, const std::string& target,
                        const std::string& commandLine) {
    ASSERT_TRUE(WaitForStarts(1)) << "nothing started";
    ASSERT_TRUE(WaitUntilResident(launcher));
    ASSERT_EQ(launcher.Wait(0), STILL_ACTIVE);
    const std::vector<Start> starts = Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].exe, target);
    EXPECT_EQ(starts[0].commandLine, commandLine);
    for (HWND window : TopLevelWindows(launcher.pid())) {
      EXPECT_FALSE(IsWindowVisible(window))
          << "shows " << ClassNameOf(window) << " " << TextOf(window);
    }
    CloseResident(launcher);
  }

  void ExpectStartsOnly(Child& launcher, const std::string& target) {
    ExpectStartsOnly(launcher, target, '"' + target + '"');
  }

  static void CloseResident(Child& launcher) {
    // Input-idle can come before the window exists when the machine is busy.
    HWND application = WaitForApplicationWindow(launcher.pid());
    ASSERT_NE(application, nullptr);
    PostMessageW(application, WM_CLOSE, 0, 0);
    EXPECT_EQ(launcher.Wait(kWait), 0u);
  }

  // The disc prompt, and nothing else on the screen; nullptr when it does
  // not come.
  static HWND ExpectOnlyThePrompt(Child& launcher) {
    HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
    if (prompt == nullptr) {
      ADD_FAILURE() << "no prompt; exit code " << launcher.Wait(0);
      return nullptr;
    }
    EXPECT_EQ(ReadDialog(prompt).texts, std::vector<std::wstring>{kPrompt});
    for (HWND window : TopLevelWindows(launcher.pid())) {
      EXPECT_TRUE(window == prompt || !IsWindowVisible(window))
          << "shows " << ClassNameOf(window) << " " << TextOf(window);
    }
    return prompt;
  }

  // Closes the prompt from its title bar: the launcher gives up and ends
  // with status 0, having started nothing.
  void ExpectGivesUp(Child& launcher, HWND prompt) {
    ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
    EXPECT_EQ(launcher.Wait(kWait), 0u);
    EXPECT_TRUE(Starts().empty());
  }

  std::string disc_;  // a folder the record can name
};

}  // namespace winetest
