// The launcher's start sequence with scripted prompt answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakePlatform.h"
#include "FormFiles.h"
#include "FakeRegistry.h"
#include "InstallationRecord.h"
#include "Unit1.h"

namespace {

constexpr char kLocal[] = "C:\\Games\\Application\\Torvane.exe";
constexpr char kOnDisc[] = "D:\\Application\\Torvane.exe";

class StartSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::ResetPlatform();
    fake::ResetRegistry();
    fake::UseFormFile("TFORM1", formfiles::kLauncher);
    fake::Platform().exeName = "C:\\Games\\Kelvaro.exe";
    fake::Registry().keys[{TRootKey::LocalMachine, record::kKeyPath}]["TorvanePath"] =
        fake::Sz("D:\\Application\\");
  }

  static void Run() { Application->CreateForm(Form1); }
  static bool Quit() { return fake::Platform().quitPosted; }

  // Each lookup tests the local candidate first.
  static long Lookups() {
    const auto& checks = fake::Platform().fileChecks;
    return std::count(checks.begin(), checks.end(), kLocal);
  }

  static void InsertDisc() { fake::Platform().files.insert(kOnDisc); }
};

TEST_F(StartSequenceTest, PresentTargetStartsWithoutPrompt) {
  fake::Platform().files = {kLocal};
  Run();
  EXPECT_TRUE(fake::Platform().prompts.empty());
  EXPECT_EQ(fake::Platform().started, std::vector<std::string>{kLocal});
  EXPECT_FALSE(Quit());  // stays resident
}

TEST_F(StartSequenceTest, PromptsUntilTheDiscIsInserted) {
  fake::Platform().answerPrompt = [](int n) {
    if (n == 4) InsertDisc();
    return mrOk;
  };
  Run();
  EXPECT_EQ(fake::Platform().prompts.size(), 4u);
  EXPECT_EQ(fake::Platform().started, std::vector<std::string>{kOnDisc});
  EXPECT_FALSE(Quit());
}

TEST_F(StartSequenceTest, DiscInAnotherCdRomDriveIsStartedFromThere) {
  constexpr char kOnSecondDrive[] = "E:\\Application\\Torvane.exe";
  fake::Platform().drives = {{'C', fake::Drive::Fixed}, {'D', fake::Drive::CdRom},
                             {'E', fake::Drive::CdRom}};
  // Before the first prompt, and put in while the prompt shows.
  for (const bool atThePrompt : {false, true}) {
    fake::Platform().files.clear();
    fake::Platform().prompts.clear();
    fake::Platform().started.clear();
    if (!atThePrompt) fake::Platform().files = {kOnSecondDrive};
    fake::Platform().answerPrompt = [&](int) {
      fake::Platform().files.insert(kOnSecondDrive);
      return mrOk;
    };
    Application->Initialize();
    Run();
    EXPECT_EQ(fake::Platform().prompts.size(), atThePrompt ? 1u : 0u) << atThePrompt;
    EXPECT_EQ(fake::Platform().started, std::vector<std::string>{kOnSecondDrive}) << atThePrompt;
    EXPECT_FALSE(Quit());
  }
}

TEST_F(StartSequenceTest, PromptIsTheFrenchConfirmation) {
  fake::Platform().answerPrompt = [](int) { return mrCancel; };
  Run();
  ASSERT_EQ(fake::Platform().prompts.size(), 1u);
  EXPECT_EQ(fake::Platform().prompts[0],
            "Veuillez ins\xE9rer le CD \"L'Orvalen\" dans le lecteur, et ensuite, cliquer OK.");
  EXPECT_EQ(fake::Platform().promptTypes[0], mtConfirmation);
}

TEST_F(StartSequenceTest, DismissedWithNothingFoundGivesUp) {
  fake::Platform().answerPrompt = [](int) { return mrCancel; };
  Run();
  EXPECT_EQ(fake::Platform().prompts.size(), 1u);
  EXPECT_EQ(Lookups(), 3);  // one before the prompt, two after it
  EXPECT_TRUE(fake::Platform().started.empty());
  EXPECT_TRUE(Quit());
}

TEST_F(StartSequenceTest, DiscInsertedThenDismissedStillStarts) {
  fake::Platform().answerPrompt = [](int) {
    InsertDisc();
    return mrCancel;
  };
  Run();
  EXPECT_EQ(fake::Platform().prompts.size(), 1u);
  EXPECT_EQ(fake::Platform().started, std::vector<std::string>{kOnDisc});
  EXPECT_FALSE(Quit());
}

TEST_F(StartSequenceTest, DiscRemovedBeforeTheFreshLookGivesUp) {
  // The loop finds the program on the disc; the disc is gone by the time
  // the final lookup reads the record a second time.
  InsertDisc();
  int fetches = 0;
  fake::Registry().beforeFetch = [&fetches](const std::string&) {
    if (++fetches == 2) fake::Platform().files.clear();
  };
  Run();
  EXPECT_TRUE(fake::Platform().prompts.empty());
  EXPECT_TRUE(fake::Platform().started.empty());
  EXPECT_TRUE(Quit());
}

// A close request to the application window (another process, the task
// bar) while the launcher asks for the disc must not end it: the form is not
// the main form before its creation returns. Afterwards the same request
// ends the resident launcher.
TEST_F(StartSequenceTest, CloseRequestDuringThePromptIsIgnoredThenEndsTheResidentLauncher) {
  fake::Platform().answerPrompt = [](int n) {
    Application->HandleCloseRequest();
    EXPECT_EQ(Application->MainForm(), nullptr);
    if (n == 2) InsertDisc();
    return mrOk;
  };
  Run();
  EXPECT_EQ(fake::Platform().prompts.size(), 2u);
  EXPECT_EQ(fake::Platform().started, std::vector<std::string>{kOnDisc});
  EXPECT_FALSE(Quit());
  ASSERT_EQ(Application->MainForm(), Form1);

  Application->HandleCloseRequest();
  EXPECT_TRUE(Quit());
}

// The launcher's windows: the form from its own resource, never shown; the
// application window hidden, so no task-bar entry while resident.
TEST_F(StartSequenceTest, ResidentLauncherShowsNoWindow) {
  fake::Platform().files = {kLocal};
  Application->Initialize();
  Application->ShowMainForm = false;
  Run();
  HideWindow(Application->Handle());
  Application->Run();

  const auto& form = fake::Platform().WindowOf(Form1->Handle());
  EXPECT_EQ(form.made, "TForm1");
  EXPECT_EQ(form.resource.caption, "Orvalen");
  using windowsystem::TShow;
  const std::vector<std::pair<TWindowHandle, TShow>> hideOnly{{Application->Handle(), TShow::Hide}};
  EXPECT_EQ(fake::Platform().shows, hideOnly);
  EXPECT_EQ(fake::Platform().loops, 1);
}

// A recorded folder ending in a wildcard gives a pattern that the search
// fits to the program beside it, but no program of that name can start:
// the launcher asks for the disc instead of staying resident for nothing.
TEST_F(StartSequenceTest, ARecordedWildcardAsksForTheDisc) {
  fake::Registry().keys[{TRootKey::LocalMachine, record::kKeyPath}]["TorvanePath"] =
      fake::Sz("D:\\Application\\*");
  InsertDisc();
  fake::Platform().answerPrompt = [](int) { return mrCancel; };
  Run();
  EXPECT_EQ(fake::Platform().prompts.size(), 1u);
  EXPECT_TRUE(fake::Platform().started.empty());
  EXPECT_TRUE(Quit());
}

TEST_F(StartSequenceTest, FailedStartStillStaysResident) {
  fake::Platform().files = {kLocal};
  fake::Platform().startFails = true;
  Run();
  EXPECT_TRUE(fake::Platform().prompts.empty());
  EXPECT_FALSE(Quit());
}

}  // namespace
