// Dunmora.exe end to end against the real registry.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "DialogDriver.h"
#include "WineSupport.h"

namespace {

using std::string_literals::operator""s;

struct Marker {
  DWORD type;
  std::string bytes;
};

class CleanupE2ETest : public ::testing::Test {
 protected:
  void SetUp() override { winetest::DeleteRecordKey(); }
  void TearDown() override { winetest::DeleteRecordKey(); }

  static void Fill(const std::optional<Marker>& marker) {
    winetest::SetRecordText("TorvanePath", "D:\\Application\\");
    winetest::SetRecordText("User Code", "1234-5678");
    winetest::SetRecordText("Language", "fr");
    if (marker) winetest::SetRecordValue("Uninstall", marker->type, marker->bytes);
  }

  // Runs the cleanup to its end and returns its exit status.
  static DWORD RunCleanup() {
    winetest::Child cleanup(winetest::BinDir() + "Dunmora.exe");
    EXPECT_TRUE(cleanup.started());
    return cleanup.Wait(winetest::Scaled(20000));
  }
};

struct MarkerCase {
  const char* label;
  std::optional<Marker> marker;
  bool spared;
};

class MarkerE2ETest : public CleanupE2ETest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerE2ETest, RemovesUnlessDisabledAndAlwaysDropsTheMarker) {
  Fill(GetParam().marker);
  EXPECT_EQ(RunCleanup(), 0u);
  EXPECT_FALSE(winetest::RecordValueExists("Uninstall"));
  EXPECT_EQ(winetest::RecordValueExists("TorvanePath"), GetParam().spared);
  EXPECT_EQ(winetest::RecordValueExists("User Code"), GetParam().spared);
  EXPECT_TRUE(winetest::RecordValueExists("Language"));
  EXPECT_TRUE(winetest::RecordKeyExists());
}

INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerE2ETest,
    ::testing::Values(MarkerCase{"absent", std::nullopt, false},
                      MarkerCase{"disabled", Marker{REG_SZ, "Disabled\0"s}, true},
                      MarkerCase{"lower_case", Marker{REG_SZ, "disabled\0"s}, false},
                      MarkerCase{"trailing_blank", Marker{REG_SZ, "Disabled \0"s}, false},
                      MarkerCase{"dword", Marker{REG_DWORD, "\x01\0\0\0"s}, false}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(CleanupE2ETest, DisabledSparesOneRunOnly) {
  Fill(Marker{REG_SZ, "Disabled\0"s});
  EXPECT_EQ(RunCleanup(), 0u);
  EXPECT_TRUE(winetest::RecordValueExists("TorvanePath"));
  EXPECT_EQ(RunCleanup(), 0u);
  EXPECT_FALSE(winetest::RecordValueExists("TorvanePath"));
  EXPECT_FALSE(winetest::RecordValueExists("User Code"));
  EXPECT_TRUE(winetest::RecordValueExists("Language"));
}

// What one run of the cleanup showed, watched from its start to its end.
struct Watched {
  bool sawForm = false;                // its form's window existed at some point
  std::set<std::wstring> shown;        // classes of windows seen visible
  bool shownOnlyMinimised = true;      // every visible window was minimised
  bool formShown = false;
  DWORD status = STILL_ACTIVE;
  std::size_t windowsLeft = 0;
};

Watched WatchOneRun() {
  Watched watched;
  winetest::Child cleanup(winetest::BinDir() + "Dunmora.exe", "", "", true);
  EXPECT_TRUE(cleanup.started());
  const DWORD pid = cleanup.pid();
  EXPECT_TRUE(cleanup.Resume());
  // As fast as the windows can be listed: the whole run takes a moment.
  const DWORD deadline = GetTickCount() + winetest::Scaled(20000);
  while (cleanup.Wait(0) == STILL_ACTIVE && GetTickCount() < deadline) {
    for (HWND window : winetest::TopLevelWindows(pid)) {
      const std::wstring name = winetest::ClassNameOf(window);
      if (name == L"TForm1") watched.sawForm = true;
      // Visible and minimised read together: a window may be destroyed
      // between two calls, and a gone window reads as neither.
      const LONG style = GetWindowLongW(window, GWL_STYLE);
      if (!(style & WS_VISIBLE)) continue;
      watched.shown.insert(name);
      if (!(style & WS_MINIMIZE)) watched.shownOnlyMinimised = false;
      if (name == L"TForm1") watched.formShown = true;
    }
  }
  watched.status = cleanup.Wait(winetest::Scaled(20000));
  watched.windowsLeft = winetest::TopLevelWindows(pid).size();
  return watched;
}

// Nothing but the minimised application window (a task-bar entry at most)
// appears while the cleanup runs; its form is never shown, and no window is
// left after it ends. Runs are watched until one is caught with its windows
// made (a run can end between two looks).
TEST_F(CleanupE2ETest, ShowsAtMostAMinimisedTaskBarEntryAndLeavesNoWindow) {
  Fill(std::nullopt);
  bool caught = false;
  for (int run = 0; run < 10 && !caught; ++run) {
    const Watched watched = WatchOneRun();
    EXPECT_EQ(watched.status, 0u);
    EXPECT_FALSE(watched.formShown);
    EXPECT_TRUE(watched.shownOnlyMinimised);
    for (const std::wstring& name : watched.shown) {
      EXPECT_EQ(name, L"TApplication") << "a window of another kind was shown";
    }
    EXPECT_EQ(watched.windowsLeft, 0u);
    caught = watched.sawForm;
  }
  EXPECT_TRUE(caught) << "no run was caught with its windows made";
}

TEST_F(CleanupE2ETest, AbsentKeyStaysAbsent) {
  EXPECT_EQ(RunCleanup(), 0u);
  EXPECT_FALSE(winetest::RecordKeyExists());
}

}  // namespace
