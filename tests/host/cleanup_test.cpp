// The cleanup against the in-memory registry.
#include <gtest/gtest.h>

#include <optional>

#include "FakePlatform.h"
#include "FormFiles.h"
#include "FakeRegistry.h"
#include "InstallationRecord.h"
#include "LimitedMemory.h"
#include "Unit1.h"

namespace {

using std::string_literals::operator""s;

// Each test starts from a freshly reset platform and registry with the cleanup's form file in
// place, and ends by checking that no registry key is still open.
class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::ResetPlatform();
    fake::ResetRegistry();
    fake::UseFormFile("TFORM1", formfiles::kCleanup);
  }
  void TearDown() override {
    // The limit is global to the process, so one lowered by a test would otherwise refuse
    // allocations in the next.
    limited_memory::Reset();
    EXPECT_EQ(fake::Registry().openKeys, 0);
  }

  static std::map<std::string, fake::RegValue>& Record() {
    // operator[] creates the key when it is absent, so even a call to Has makes it exist.
    return fake::Registry().keys[{TRootKey::LocalMachine, record::kKeyPath}];
  }

  // A full record, with the marker when given.
  static void Fill(std::optional<fake::RegValue> marker) {
    Record()["TorvanePath"] = fake::Sz("D:\\Application\\");
    Record()["User Code"] = fake::Sz("1234-5678");
    // Not one of the values the cleanup removes; it shows that the rest of the record is left
    // alone.
    Record()["Language"] = fake::Sz("fr");
    if (marker) Record()["Uninstall"] = *marker;
  }

  static bool Has(const char* name) { return Record().count(name) != 0; }
};

struct MarkerCase {
  const char* label;
  std::optional<fake::RegValue> marker;
  bool spared;
  // When not 0, the process holds one allocation of this size or more, not
  // a second.
  std::size_t holdsOne = 0;
};

class MarkerTest : public CleanupTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerTest, MarkerDecidesOnceAndAlwaysGoes) {
  Fill(GetParam().marker);
  // Set only after Fill, whose copies of a 1 MiB marker would otherwise use up the one big
  // allocation meant for the read.
  if (GetParam().holdsOne != 0) limited_memory::Limit(GetParam().holdsOne, 1);
  Application->CreateForm(Form1);
  EXPECT_FALSE(Has("Uninstall"));
  EXPECT_EQ(Has("TorvanePath"), GetParam().spared);
  EXPECT_EQ(Has("User Code"), GetParam().spared);
  EXPECT_TRUE(Has("Language"));
  EXPECT_TRUE(fake::Platform().quitPosted);
  // Holds for the failing reads too: they count as a marker other than "Disabled" and show the
  // user nothing.
  EXPECT_TRUE(fake::Platform().prompts.empty());
}

// Only the exact text "Disabled" spares the values, in either text type. The last case holds 2^20
// bytes of 'D' with a limit of 2^20, so the fetch takes the single grant and the copy into a text
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerTest,
    ::testing::Values(MarkerCase{"absent", std::nullopt, false},
                      MarkerCase{"disabled_exactly", fake::Sz("Disabled"), true},
                      MarkerCase{"disabled_expand_sz", fake::RegValue{2, "Disabled\0"s, 0}, true},
                      MarkerCase{"lower_case", fake::Sz("disabled"), false},
                      MarkerCase{"trailing_blank", fake::Sz("Disabled "), false},
                      MarkerCase{"enabled", fake::Sz("Enabled"), false},
                      MarkerCase{"empty", fake::Sz(""), false},
                      MarkerCase{"dword_raises", fake::RegValue{4, "\x01\0\0\0"s, 0}, false},
                      // More than the process can hold: a failed read, not a crash.
                      MarkerCase{"too_big_to_hold", fake::RegValue{1, "Disabled\0"s, 0x7FFFFFF0u},
                                 false},
                      // Fetched, but no memory left for the text.
                      MarkerCase{"too_big_to_copy",
                                 fake::RegValue{1, std::string(std::size_t{1} << 20, 'D'), 0},
                                 false, std::size_t{1} << 20}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(CleanupTest, DisabledSparesOnceThenRemoves) {
  Fill(fake::Sz("Disabled"));
  CleanInstallationRecord();
  EXPECT_TRUE(Has("TorvanePath"));
  EXPECT_TRUE(Has("User Code"));
  // The first run deleted the marker, so this one finds none and removes both values.
  CleanInstallationRecord();
  EXPECT_FALSE(Has("TorvanePath"));
  EXPECT_FALSE(Has("User Code"));
  EXPECT_TRUE(Has("Language"));
}

TEST_F(CleanupTest, UsesThreeHandlesInTurn) {
  Fill(std::nullopt);
  CleanInstallationRecord();
  // The key opens for all access at the first attempt here, so three attempts mean three handles;
  // a fallback to reading would add another.
  EXPECT_EQ(fake::Registry().openAttempts.size(), 3u);
  EXPECT_EQ(fake::Registry().mostOpenKeys, 1);  // each closed before the next opens
  EXPECT_EQ(fake::Registry().deleted, (std::vector<std::string>{"TorvanePath", "User Code"}));
}

TEST_F(CleanupTest, ReadOnlyAccessDeletesNothing) {
  Fill(fake::Sz("Enabled"));
  // The marker "Enabled" would let the values be removed, so their survival comes from the access
  // alone.
  fake::Registry().writable = false;
  Application->CreateForm(Form1);
  EXPECT_TRUE(Has("Uninstall"));
  EXPECT_TRUE(Has("TorvanePath"));
  EXPECT_TRUE(Has("User Code"));
  EXPECT_TRUE(fake::Platform().quitPosted);
}

TEST_F(CleanupTest, AbsentKeyStaysAbsent) {
  Application->CreateForm(Form1);
  // Looks at the key map directly, since Has would create the key.
  EXPECT_TRUE(fake::Registry().keys.empty());
  EXPECT_TRUE(fake::Platform().quitPosted);
}

// Main-form showing stays on and the form asks to be minimised: the loop
// starts with the application minimised (a task-bar entry at most), the
// form itself never shown.
TEST_F(CleanupTest, RunMinimisesTheApplicationAndNeverShowsTheForm) {
  Application->CreateForm(Form1);
  Application->Run();
  using windowsystem::TShow;
  // Compared as a whole list, so that any further show call, such as one for the form's own
  // window, fails the test.
  const std::vector<std::pair<TWindowHandle, TShow>> minimisedOnly{
      {Application->Handle(), TShow::MinimizedNoActivate}};
  EXPECT_EQ(fake::Platform().shows, minimisedOnly);
  EXPECT_EQ(fake::Platform().WindowOf(Form1->Handle()).resource.caption, "Form1");
}

}  // namespace
