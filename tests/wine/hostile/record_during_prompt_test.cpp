// The record changed while the launcher asks for the disc: by hand, or by a
// cleanup run.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "HostileFixture.h"

using namespace winetest;
using std::string_literals::operator""s;

namespace {

// A value the record holds before the prompt. `bytes` gives the raw data, so a text row must
// supply its own final NUL.
struct EarlierValue {
  const char* label;
  DWORD type;
  std::string (*bytes)(const std::string& root);
};

class ChangedWhilePromptingTest : public HostileTest,
                                  public testing::WithParamInterface<EarlierValue> {};

// Neither earlier value leads to a program: the folder holds none, and for the number the launcher
// falls back to the bare name, which its current directory lacks here. The program and the new
// value must both be in place before OK, as that click sets off the next look.
TEST_P(ChangedWhilePromptingTest, TheNextLookAfterOkSeesTheNewValue) {
  SetRecordValue("TorvanePath", GetParam().type, GetParam().bytes(root_));
  Child& launcher = Launch(PlaceLauncher(root_ + "Games\\"));
  HWND prompt = ExpectOnlyThePrompt(launcher);
  ASSERT_NE(prompt, nullptr);

  // We are another process to the launcher.
  PlaceProgram(disc_ + "Torvane.exe");
  SetRecordText("TorvanePath", disc_);
  ASSERT_TRUE(Answer(prompt, DialogAnswer::Click));
  ExpectStartsOnly(launcher, disc_ + "Torvane.exe");
}

// The s suffix keeps the zero bytes: the number is four bytes long, where a plain literal would
// stop at its first NUL and give one.
INSTANTIATE_TEST_SUITE_P(
    Before, ChangedWhilePromptingTest,
    testing::Values(EarlierValue{"folder_without_the_program", REG_SZ,
                                 [](const std::string& root) { return root + "Old\\" + '\0'; }},
                    EarlierValue{"dword", REG_DWORD,
                                 [](const std::string&) { return "\x01\0\0\0"s; }}),
    [](const auto& row) { return std::string(row.param.label); });

struct CleanupCase {
  const char* label;
  const char* marker;  // "Uninstall", or nullptr for none
  // Whether TorvanePath and User Code outlive the cleanup; the marker itself must be gone in both
  // rows.
  bool spared;
};

class CleanupWhilePromptingTest : public HostileTest,
                                  public testing::WithParamInterface<CleanupCase> {};

TEST_P(CleanupWhilePromptingTest, DeletesWhatItShouldAndTheNextLookFollows) {
  SetRecordText("TorvanePath", disc_);
  SetRecordText("User Code", "1234-5678");
  if (GetParam().marker != nullptr) SetRecordText("Uninstall", GetParam().marker);
  Child& launcher = Launch(PlaceLauncher(root_ + "Games\\"));
  HWND prompt = ExpectOnlyThePrompt(launcher);
  ASSERT_NE(prompt, nullptr);

  // The cleanup runs to its end while the prompt is still open, so the look after OK meets the
  // record as the cleanup left it.
  Child cleanup(BinDir() + "Dunmora.exe");
  ASSERT_TRUE(cleanup.started());
  EXPECT_EQ(cleanup.Wait(kWait), 0u);
  EXPECT_FALSE(RecordValueExists("Uninstall"));
  EXPECT_EQ(RecordValueExists("TorvanePath"), GetParam().spared);
  EXPECT_EQ(RecordValueExists("User Code"), GetParam().spared);

  // A program in each place: the record, if left, picks the disc's.
  PlaceProgram(disc_ + "Torvane.exe");
  // Placed only now: a copy here or on the disc before the launch could have been started at once,
  // with no prompt to answer.
  PlaceProgram(workDir_ + "Torvane.exe");
  ASSERT_TRUE(Answer(prompt, DialogAnswer::Click));
  if (GetParam().spared) {
    ExpectStartsOnly(launcher, disc_ + "Torvane.exe");
  } else {
    // With TorvanePath deleted, only the bare name remains, so the copy in the current directory
    // starts and the disc's must not.
    ExpectStartsOnly(launcher, workDir_ + "Torvane.exe", "\"Torvane.exe\"");
  }
}

INSTANTIATE_TEST_SUITE_P(Markers, CleanupWhilePromptingTest,
                         testing::Values(CleanupCase{"none", nullptr, false},
                                         CleanupCase{"disabled", "Disabled", true}),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
