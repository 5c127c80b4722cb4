// Bad record data: huge, binary, multi-string and number values where the
// launcher reads its folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "HostileFixture.h"

using namespace winetest;
using std::string_literals::operator""s;

namespace {

constexpr std::size_t kMiB = 1u << 20;

enum class Outcome { StartsRecorded, StartsRelative, Prompts };

struct BadValue {
  const char* label;
  DWORD type;
  std::string (*bytes)(const std::string& disc);
  Outcome outcome;
};

class BadValueTest : public HostileTest, public testing::WithParamInterface<BadValue> {};

// Both the recorded folder and the launcher's current directory hold a
// Torvane.exe: only the one the rules pick may start.
TEST_P(BadValueTest, StartsOnlyWhatTheRulesPick) {
  const BadValue& value = GetParam();
  PlaceProgram(disc_ + "Torvane.exe");
  PlaceProgram(workDir_ + "Torvane.exe");
  SetRecordValue("TorvanePath", value.type, value.bytes(disc_));
  ASSERT_TRUE(RecordValueExists("TorvanePath"));
  Child& launcher = Launch(PlaceLauncher(root_ + "Games\\"));

  switch (value.outcome) {
    case Outcome::StartsRecorded:
      ExpectStartsOnly(launcher, disc_ + "Torvane.exe");
      break;
    case Outcome::StartsRelative:
      // CreateProcess resolves the bare name in the launcher's current
      // directory; the command line stays the bare quoted name.
      ExpectStartsOnly(launcher, workDir_ + "Torvane.exe", "\"Torvane.exe\"");
      break;
    case Outcome::Prompts: {
      HWND prompt = ExpectOnlyThePrompt(launcher);
      ASSERT_NE(prompt, nullptr);
      EXPECT_TRUE(Starts().empty());
      ExpectGivesUp(launcher, prompt);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadValueTest,
    testing::Values(
        // A folder name of a mebibyte names nothing that exists.
        BadValue{"mebibyte_of_text", REG_SZ,
                 [](const std::string& disc) {
                   return disc + std::string(kMiB - disc.size() - 2, 'A') + "\\" + '\0';
                 },
                 Outcome::Prompts},
        // The text ends at its first NUL, however much follows.
        BadValue{"mebibyte_after_the_folder", REG_SZ,
                 [](const std::string& disc) {
                   return disc + '\0' + std::string(kMiB - disc.size() - 1, 'B');
                 },
                 Outcome::StartsRecorded},
        BadValue{"binary", REG_BINARY, [](const std::string& disc) { return disc + '\0'; },
                 Outcome::StartsRelative},
        BadValue{"multi_sz", REG_MULTI_SZ,
                 [](const std::string& disc) { return disc + '\0' + '\0'; },
                 Outcome::StartsRelative},
        BadValue{"qword", REG_QWORD, [](const std::string&) { return "\x01\0\0\0\0\0\0\0"s; },
                 Outcome::StartsRelative},
        BadValue{"dword", REG_DWORD, [](const std::string&) { return "\x01\0\0\0"s; },
                 Outcome::StartsRelative}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
