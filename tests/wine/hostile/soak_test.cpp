// A long soak of launch-and-close cycles.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Probes.h"

#include "HostileFixture.h"

using namespace winetest;
using std::string_literals::operator""s;

namespace {

// What one resident launcher holds.
struct Footprint {
  SIZE_T privateBytes;
  std::size_t handles;
};

// Two hundred cycles: Wine runs one in about 0.3 s, so they take about a
// minute.
TEST_F(HostileTest, LaunchAndCloseCyclesLeaveNothingBehind) {
  constexpr std::size_t kCycles = 200;
  constexpr std::size_t kSamples = 5;  // resident launchers measured early and late
  const std::string folder = root_ + "Games\\";
  const std::string exe = PlaceLauncher(folder);
  PlaceProgram(folder + "Application\\Torvane.exe");
  SetEnvironmentVariableA("ORVALEN_TARGET_STAY", nullptr);  // each start ends by itself

  // Start, wait for the program's start, close, expect status 0; measured
  // once resident when asked.
  std::size_t idleWaits = 0;  // Wine's WaitForInputIdle leaves an event handle in its caller
  const auto cycle = [&](std::size_t number, std::vector<Footprint>* samples) {
    Child launcher(exe, "", workDir_);
    ASSERT_TRUE(launcher.started()) << "cycle " << number << ": error " << launcher.error();
    ASSERT_TRUE(WaitForStarts(number + 1))
        << "cycle " << number << ": the launcher "
        << (launcher.Wait(0) == STILL_ACTIVE ? "still runs"
                                             : "ended with status " +
                                                   std::to_string(launcher.Wait(0)));
    if (samples != nullptr) {
      // Input idle alone can come while the launcher still loads its window
      // DLLs and makes its windows, and so would measure it half-made.
      ASSERT_TRUE(WaitUntilResident(launcher)) << "cycle " << number;
      ++idleWaits;  // WaitUntilResident waits for input idle first
      samples->push_back({PrivateBytes(launcher.handle()), HandlesByProcess()[launcher.pid()]});
    }
    // A close posted before the launcher reaches its message loop waits
    // there.
    HWND application = WaitForApplicationWindow(launcher.pid());
    ASSERT_NE(application, nullptr) << "cycle " << number;
    PostMessageW(application, WM_CLOSE, 0, 0);
    ASSERT_EQ(launcher.Wait(kWait), 0u) << "cycle " << number;
  };

  // The first cycle pays for what Wine and our measuring set up once.
  std::vector<Footprint> early, late;
  cycle(0, &early);
  early.clear();
  if (HasFatalFailure()) return;
  const DWORD self = GetCurrentProcessId();
  const std::size_t windowsBefore = AllTopLevelWindows();
  const std::map<DWORD, std::size_t> handlesBefore = HandlesByProcess();
  idleWaits = 0;
  for (std::size_t number = 1; number < kCycles; ++number) {
    cycle(number, number <= kSamples ? &early : number >= kCycles - kSamples ? &late : nullptr);
    if (HasFatalFailure()) return;
  }

  EXPECT_TRUE(WaitFor([&] { return ProcessesUnder(root_).empty(); }, kWait));
  EXPECT_EQ(ParseLog(ReadBytes(log_)).size(), kCycles);
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Orvalen");
  EXPECT_EQ(mutex, nullptr) << "someone still holds the launchers' mutex";
  if (mutex != nullptr) CloseHandle(mutex);
  EXPECT_LE(AllTopLevelWindows(), windowsBefore);

  // Handles: a leak per cycle would show in the hundreds. Here, none beyond
  // Wine's own leak and the few it opens once; in the other processes that
  // were there before, less than one for every four cycles (Wine's service
  // manager gains a few as its helper processes come and go).
  constexpr std::size_t kOpenedOnce = 4;
  std::map<DWORD, std::size_t> handlesAfter = HandlesByProcess();
  EXPECT_LE(handlesAfter[self], handlesBefore.at(self) + idleWaits + kOpenedOnce);
  std::size_t gained = 0;
  for (const auto& [pid, before] : handlesBefore) {
    if (pid != self && handlesAfter[pid] > before) gained += handlesAfter[pid] - before;
  }
  EXPECT_LT(gained, kCycles / 4);

  // Private memory and handles of a resident launcher stay flat; medians
  // shrug off a stray sample.
  const auto median = [](std::vector<Footprint> samples, auto field) {
    std::sort(samples.begin(), samples.end(),
              [&](const Footprint& a, const Footprint& b) { return a.*field < b.*field; });
    return samples[samples.size() / 2].*field;
  };
  ASSERT_EQ(early.size(), kSamples);
  ASSERT_EQ(late.size(), kSamples);
  EXPECT_LE(median(late, &Footprint::privateBytes),
            median(early, &Footprint::privateBytes) + 64 * 1024);
  EXPECT_LE(median(late, &Footprint::handles), median(early, &Footprint::handles));
}

}  // namespace
