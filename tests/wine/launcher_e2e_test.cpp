// The launcher end to end under Wine: a copy of Kelvaro.exe in a scratch
// folder, a fake Torvane.exe that logs how it was started and stays until
// killed (so that starts can be counted as running processes), and the
// disc prompt answered as a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

using namespace winetest;

namespace {

RECT WorkArea() {
  RECT area = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

class LauncherTest : public LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    UseLauncherFolder(root_ + "Games\\");
  }

  void UseLauncherFolder(const std::string& folder) {
    folder_ = folder;
    MakeDirs(folder_);
    CopyTo(BinDir() + "Kelvaro.exe", folder_ + "Kelvaro.exe");
  }

  std::string LocalTarget() const { return folder_ + "Application\\Torvane.exe"; }

  Child& Launch(bool suspended = false) {
    return LaunchFixture::Launch(folder_ + "Kelvaro.exe", suspended);
  }

  std::string folder_;  // the launcher's, with its final backslash
};

// A launcher that found its program sits in its message loop.
void ExpectResident(Child& launcher) {
  ASSERT_TRUE(WaitUntilResident(launcher));
  EXPECT_EQ(launcher.Wait(0), STILL_ACTIVE);
}

TEST_F(LauncherTest, StartsTheProgramBesideItOnceWithItsQuotedPath) {
  PlaceProgram(LocalTarget());
  Child& launcher = Launch();

  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);
  const std::vector<Start> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].exe, LocalTarget());
  EXPECT_EQ(starts[0].commandLine, '"' + LocalTarget() + '"');
  EXPECT_EQ(starts[0].directory + "\\", workDir_);
  EXPECT_EQ(starts[0].show, "SW_" + std::to_string(SW_SHOWNORMAL));
}

TEST_F(LauncherTest, StartsTheProgramInTheRecordedFolder) {
  const std::string disc = root_ + "Disc\\";
  PlaceProgram(disc + "Torvane.exe");
  SetRecordText("TorvanePath", disc);
  Child& launcher = Launch();

  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);
  const std::vector<Start> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].commandLine, "\"" + disc + "Torvane.exe\"");
}

// A program is there whatever its time stamp: a disc or folder mastered with
// time stamps of 0 (1970), or past what a DOS date holds, is started at once.
struct StampCase {
  const char* name;
  bool beside;                 // else in the recorded folder
  unsigned long long written;  // last-write time, 100 ns since 1601 UTC
};

bool SetWrittenTime(const std::string& path, unsigned long long time) {
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const FILETIME written = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
  const bool set = SetFileTime(file, nullptr, nullptr, &written);
  CloseHandle(file);
  return set;
}

class ProgramStampTest : public LauncherTest, public testing::WithParamInterface<StampCase> {};

TEST_P(ProgramStampTest, StartsTheProgramWithNoPrompt) {
  const std::string target = GetParam().beside ? LocalTarget() : root_ + "Disc\\Torvane.exe";
  PlaceProgram(target);
  if (!GetParam().beside) SetRecordText("TorvanePath", root_ + "Disc\\");
  ASSERT_TRUE(SetWrittenTime(target, GetParam().written));
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(target.c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  ASSERT_EQ(found.ftLastWriteTime.dwLowDateTime, static_cast<DWORD>(GetParam().written));

  Child& launcher = Launch();
  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);
  EXPECT_EQ(WaitForDialog(launcher.pid(), L"Confirm", 0), nullptr);
  const std::vector<Start> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].exe, target);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, ProgramStampTest,
    testing::Values(StampCase{"Beside1970", true, 116444736000000000ULL},
                    StampCase{"Recorded1979", false, 119415168000000000ULL},
                    // Windows has no DOS date past 2107 either (Wine has one).
                    StampCase{"Beside2108", true, 159992928000000000ULL}),
    [](const testing::TestParamInfo<StampCase>& stamp) { return std::string(stamp.param.name); });

// A recorded folder holding a wildcard names no folder, though the
// directory search fits the pattern it makes to a program there: the
// launcher asks for the disc, as for any missing program, instead of
// staying resident having started nothing; closing the prompt ends it.
struct WildcardCase {
  const char* name;
  const char* recorded;  // under the scratch folder
  const char* placed;    // the program there, which the pattern fits
};

class RecordedWildcardTest : public LauncherTest,
                             public testing::WithParamInterface<WildcardCase> {};

TEST_P(RecordedWildcardTest, AsksForTheDisc) {
  PlaceProgram(root_ + GetParam().placed);
  SetRecordText("TorvanePath", root_ + GetParam().recorded);
  Child& launcher = Launch();

  HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr) << "no prompt; exit code " << launcher.Wait(0) << " ("
                             << STILL_ACTIVE << ": still running)";
  EXPECT_TRUE(Starts().empty());
  ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
  EXPECT_EQ(launcher.Wait(kWait), 0u);
  EXPECT_TRUE(Starts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Wildcards, RecordedWildcardTest,
    testing::Values(WildcardCase{"Star", "t\\*", "t\\Torvane.exe"},
                    WildcardCase{"QuestionMark", "t\\?", "t\\1Torvane.exe"}),
    [](const testing::TestParamInfo<WildcardCase>& row) { return std::string(row.param.name); });

// The "?" of a device prefix is no wildcard: a recorded folder behind one
// is taken as any other.
TEST_F(LauncherTest, StartsTheProgramInARecordedFolderWithADevicePrefix) {
  const std::string disc = root_ + "Disc\\";
  PlaceProgram(disc + "Torvane.exe");
  SetRecordText("TorvanePath", "\\\\?\\" + disc);
  Child& launcher = Launch();

  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);
  EXPECT_EQ(WaitForDialog(launcher.pid(), L"Confirm", 0), nullptr);
  EXPECT_EQ(Starts().size(), 1u);
}

TEST_F(LauncherTest, ThePromptAsksForTheDiscWithAQuestionAndOneOkButton) {
  Child& launcher = Launch();
  HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr);

  ExpectDiscPromptContent(prompt);

  // Owned by the hidden application window, yet listed in the task bar,
  // and centred on the screen.
  EXPECT_EQ(GetWindow(prompt, GW_OWNER), ApplicationWindow(launcher.pid()));
  EXPECT_TRUE(GetWindowLongW(prompt, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  RECT box;
  ASSERT_TRUE(GetWindowRect(prompt, &box));
  const RECT area = WorkArea();
  EXPECT_NEAR(box.left - area.left, area.right - box.right, 1);
  EXPECT_NEAR(box.top - area.top, area.bottom - box.bottom, 1);
}

std::string AnswerName(const testing::TestParamInfo<DialogAnswer>& answer) {
  return NameOf(answer.param);
}

// Each way of answering OK brings the prompt back while the program is
// missing, and starts it once it is there.
class PromptAnswerTest : public LauncherTest,
                         public testing::WithParamInterface<DialogAnswer> {};

TEST_P(PromptAnswerTest, OkAsksAgainUntilTheProgramIsThere) {
  Child& launcher = Launch();
  HWND first = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(first, nullptr);

  ASSERT_TRUE(Answer(first, GetParam()));
  ASSERT_TRUE(WaitGone(first, kWait));
  HWND second = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(second, nullptr) << "no second prompt";
  EXPECT_TRUE(Starts().empty());

  PlaceProgram(LocalTarget());
  ASSERT_TRUE(Answer(second, GetParam()));
  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);
  EXPECT_EQ(Starts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, PromptAnswerTest,
                         testing::Values(DialogAnswer::Click, DialogAnswer::Enter,
                                         DialogAnswer::Escape),
                         AnswerName);

// Closing the box from its title bar is no answer: the launcher looks once
// more and gives up, or starts the program if the disc came meanwhile.
class PromptCloseTest : public LauncherTest, public testing::WithParamInterface<DialogAnswer> {};

TEST_P(PromptCloseTest, WithNothingFoundEndsWithoutStarting) {
  Child& launcher = Launch();
  HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr);

  ASSERT_TRUE(Answer(prompt, GetParam()));
  EXPECT_EQ(launcher.Wait(kWait), 0u);
  EXPECT_TRUE(Starts().empty());
}

TEST_P(PromptCloseTest, AfterTheDiscCameStartsTheProgram) {
  Child& launcher = Launch();
  HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr);

  PlaceProgram(LocalTarget());
  ASSERT_TRUE(Answer(prompt, GetParam()));
  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);
  EXPECT_EQ(Starts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Closes, PromptCloseTest,
                         testing::Values(DialogAnswer::CloseCommand, DialogAnswer::AltF4,
                                         DialogAnswer::CloseMessage),
                         AnswerName);

// A close request to the application window while the prompt is up (from
// the task bar or another process) comes before the launcher is resident:
// it does nothing. The prompt stays and its answer keeps its meaning; once
// the program has started, the launcher stays resident.
class CloseDuringPromptTest : public LauncherTest, public testing::WithParamInterface<bool> {};

TEST_P(CloseDuringPromptTest, ThePromptStaysAndTheLauncherStaysResident) {
  const bool discIn = GetParam();
  Child& launcher = Launch();
  HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr);
  HWND application = ApplicationWindow(launcher.pid());
  ASSERT_NE(application, nullptr);
  if (discIn) PlaceProgram(LocalTarget());

  // Sent, so it has been handled when the call returns.
  ASSERT_NE(SendMessageTimeoutW(application, WM_CLOSE, 0, 0, SMTO_NORMAL, kWait, nullptr), 0);
  ASSERT_NE(SendMessageTimeoutW(application, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, kWait,
                                nullptr),
            0);
  // A quit request would end the prompt's loop at its next turn.
  ASSERT_NE(SendMessageTimeoutW(prompt, WM_NULL, 0, 0, SMTO_NORMAL, kWait, nullptr), 0);
  Sleep(Scaled(300));
  ASSERT_TRUE(IsWindow(prompt)) << "the prompt ended without an answer";
  EXPECT_TRUE(IsWindowVisible(prompt));
  EXPECT_EQ(launcher.Wait(0), STILL_ACTIVE);
  EXPECT_TRUE(Starts().empty());

  ASSERT_TRUE(Answer(prompt, DialogAnswer::Click));
  if (!discIn) {
    // OK with the program still missing asks again.
    HWND again = WaitForDialog(launcher.pid(), L"Confirm", kWait, prompt);
    ASSERT_NE(again, nullptr) << "no second prompt; exit code " << launcher.Wait(0);
    PlaceProgram(LocalTarget());
    ASSERT_TRUE(Answer(again, DialogAnswer::Click));
  }
  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);
  Sleep(Scaled(300));
  EXPECT_EQ(launcher.Wait(0), STILL_ACTIVE) << "ended after the start";
  EXPECT_EQ(Starts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Disc, CloseDuringPromptTest, testing::Values(false, true),
                         [](const auto& row) { return row.param ? "DiscIn" : "DiscMissing"; });

// A second launcher while the first asks for the disc ends at once with
// status 0 and shows nothing; the first prompt goes on as before.
TEST_F(LauncherTest, ASecondLauncherEndsAtOnceWhileTheFirstPrompts) {
  Child& first = Launch();
  HWND prompt = WaitForDialog(first.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr);

  Child& second = Launch(true);
  ASSERT_TRUE(second.started());
  const DWORD secondPid = second.pid();
  ASSERT_TRUE(second.Resume());
  bool showed = false;
  WatchUntil(
      [&] {
        for (HWND window : TopLevelWindows(secondPid)) showed |= IsWindowVisible(window) != FALSE;
        return second.Wait(0) != STILL_ACTIVE;
      },
      kWait);
  EXPECT_EQ(second.Wait(0), 0u);
  EXPECT_FALSE(showed);

  EXPECT_TRUE(IsWindowVisible(prompt));
  EXPECT_EQ(WaitForDialog(first.pid(), L"Confirm", 0, prompt), nullptr);  // still the one prompt
  PlaceProgram(LocalTarget());
  ASSERT_TRUE(Answer(prompt, DialogAnswer::Enter));
  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(first);
  EXPECT_EQ(Starts().size(), 1u);
}

TEST_F(LauncherTest, ASecondLauncherEndsAtOnceWhileOneIsResident) {
  const std::string disc = root_ + "Disc\\";
  PlaceProgram(disc + "Torvane.exe");
  SetRecordText("TorvanePath", disc);
  Child& first = Launch();
  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(first);

  // Without the record a second launcher that went on would prompt, and
  // not end by itself.
  DeleteRecordKey();
  Child& second = Launch();
  EXPECT_EQ(second.Wait(kWait), 0u);
  EXPECT_EQ(Starts().size(), 1u);
  EXPECT_EQ(first.Wait(0), STILL_ACTIVE);
}

TEST_F(LauncherTest, LaunchersStartedTogetherStartTheProgramOnce) {
  PlaceProgram(LocalTarget());
  constexpr int kLaunchers = 4;
  for (int i = 0; i < kLaunchers; ++i) Launch();

  // All but one end at once, with status 0; that one stays.
  Child* left = TheOneLeft(kWait);
  ASSERT_NE(left, nullptr);
  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(*left);
  EXPECT_EQ(Starts().size(), 1u);
}

// The ways a Resident launcher is asked to end, sent to its application
// window. Each ends it with status 0, and it leaves nothing behind: a new
// launcher runs as if none had been there.
enum class EndRequest { CloseMessage, CloseCommand, SessionEnd };

std::string RequestName(const testing::TestParamInfo<EndRequest>& request) {
  switch (request.param) {
    case EndRequest::CloseMessage: return "CloseMessage";
    case EndRequest::CloseCommand: return "CloseCommand";
    case EndRequest::SessionEnd: return "SessionEnd";
  }
  return "?";
}

class EndRequestTest : public LauncherTest, public testing::WithParamInterface<EndRequest> {};

TEST_P(EndRequestTest, EndsAResidentLauncherWithStatusZero) {
  PlaceProgram(LocalTarget());
  Child& launcher = Launch();
  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);
  HWND application = ApplicationWindow(launcher.pid());
  ASSERT_NE(application, nullptr);

  switch (GetParam()) {
    case EndRequest::CloseMessage:
      PostMessageW(application, WM_CLOSE, 0, 0);
      break;
    case EndRequest::CloseCommand:
      PostMessageW(application, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case EndRequest::SessionEnd: {
      DWORD_PTR agreed = FALSE;
      ASSERT_NE(SendMessageTimeoutW(application, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, kWait,
                                    &agreed),
                0);
      EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE));
      // The launcher's process ends while it handles this one.
      SendMessageTimeoutW(application, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, kWait, nullptr);
      break;
    }
  }
  EXPECT_EQ(launcher.Wait(kWait), 0u);
  EXPECT_FALSE(IsWindow(application));

  Child& next = Launch();
  ASSERT_TRUE(WaitForStarts(2));
  ExpectResident(next);
}

INSTANTIATE_TEST_SUITE_P(Requests, EndRequestTest,
                         testing::Values(EndRequest::CloseMessage, EndRequest::CloseCommand,
                                         EndRequest::SessionEnd),
                         RequestName);

TEST_F(LauncherTest, AFolderWithSpacesRunsExactlyTheProgramNotADecoy) {
  UseLauncherFolder(root_ + "Program Files\\Orvalen\\");
  const std::string decoy = root_ + "Program.exe";
  PlaceProgram(decoy);
  PlaceProgram(LocalTarget());
  Child& launcher = Launch();

  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);
  const std::vector<Start> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].exe, LocalTarget());
  EXPECT_EQ(starts[0].commandLine, '"' + LocalTarget() + '"');
}

TEST_F(LauncherTest, ResidentShowsNoWindowAndKeepsItsFormHidden) {
  PlaceProgram(LocalTarget());
  Child& launcher = Launch();
  ASSERT_TRUE(WaitForStarts(1));
  ExpectResident(launcher);

  const std::vector<HWND> windows = TopLevelWindows(launcher.pid());
  EXPECT_TRUE(std::none_of(windows.begin(), windows.end(),
                           [](HWND window) { return IsWindowVisible(window) != FALSE; }));

  HWND application = ApplicationWindow(launcher.pid());
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(TextOf(application), L"Kelvaro");

  HWND form = WindowOfClass(launcher.pid(), L"TForm1");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(TextOf(form), L"Orvalen");
  EXPECT_EQ(GetWindow(form, GW_OWNER), application);
  const LONG style = GetWindowLongW(form, GWL_STYLE);
  EXPECT_FALSE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

  // 483 × 254, centred on the work area.
  RECT frame;
  ASSERT_TRUE(GetWindowRect(form, &frame));
  const RECT area = WorkArea();
  EXPECT_EQ(frame.right - frame.left, 483);
  EXPECT_EQ(frame.bottom - frame.top, 254);
  EXPECT_NEAR(frame.left - area.left, area.right - frame.right, 1);
  EXPECT_NEAR(frame.top - area.top, area.bottom - frame.bottom, 1);
}

}  // namespace
