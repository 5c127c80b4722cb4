// Odd paths: accented folders, spaces, and the longest own path Wine runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Probes.h"

#include "HostileFixture.h"

using namespace winetest;
using std::string_literals::operator""s;

namespace {

// Wine's CreateProcess refuses an executable whose path has 260 characters
// or more (ERROR_INVALID_NAME, with or without "\\?\\"), so 259 is the
// longest own path a launcher can have here.
constexpr std::size_t kLongestRunnablePath = MAX_PATH - 1;

// `folder` followed by folders with spaces in their names, up to exactly
// `length` characters with the final backslash.
std::string DeepFolder(std::string folder, std::size_t length) {
  while (folder.size() < length) {
    const std::size_t room = length - folder.size();
    const std::size_t take = room <= 60 ? room : std::min<std::size_t>(60, room - 2);
    const std::string name = "niveau " + std::string(take - 1, 'x');
    folder += name.substr(0, take - 1) + '\\';
  }
  return folder;
}

// é and ç in the ANSI code page: UTF-8, as the tests' manifest and the
// programs' ask, where Windows honours it; else that of the system (bytes
// 0xE9 and 0xE7 in Windows-1252); empty when it has none.
std::string AccentedFolder(const std::string& root, const wchar_t* names) {
  const std::string ansi = Ansi(names);
  return ansi.empty() ? std::string() : root + ansi;
}

enum class Place { LauncherFolder, RecordedFolder };

struct OddPath {
  const char* label;
  Place place;
  std::string (*folder)(const std::string& root);  // with its final backslash
};

class OddPathTest : public HostileTest, public testing::WithParamInterface<OddPath> {};

TEST_P(OddPathTest, StartsExactlyTheProgramFound) {
  const std::string folder = GetParam().folder(root_);
  if (folder.empty()) {
    GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no \u00e9 or \u00e7";
  }
  std::string target;
  std::string exe;
  if (GetParam().place == Place::LauncherFolder) {
    exe = PlaceLauncher(folder);
    target = folder + "Application\\Torvane.exe";
  } else {
    exe = PlaceLauncher(root_ + "Games\\");
    target = folder + "Torvane.exe";
    SetRecordText("TorvanePath", folder);
  }
  PlaceProgram(target);
  ExpectStartsOnly(Launch(exe), target);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OddPathTest,
    testing::Values(OddPath{"accented_launcher_folder", Place::LauncherFolder,
                            [](const std::string& root) {
                              return AccentedFolder(
                                  root, L"Jeux vid\u00e9o\\Le gar\u00e7on \u00e9t\u00e9\\");
                            }},
                    OddPath{"accented_recorded_folder", Place::RecordedFolder,
                            [](const std::string& root) {
                              return AccentedFolder(
                                  root, L"Disque fran\u00e7ais\\Donn\u00e9es \u00e7a\\");
                            }},
                    // The longest program path Wine can start: 259 characters.
                    OddPath{"program_path_of_259", Place::LauncherFolder,
                            [](const std::string& root) {
                              return DeepFolder(root, kLongestRunnablePath -
                                                          std::strlen("Application\\Torvane.exe"));
                            }}),
    [](const auto& row) { return std::string(row.param.label); });

// An own path longer than MAX_PATH cannot be shown under Wine: its
// CreateProcess refuses an executable whose path has 260 characters or more
// (ERROR_INVALID_NAME, "\\?\" or not); the host tests read a long own path
// through the fake. What can be shown is the longest own path Wine runs, 259
// characters, with Application\Torvane.exe beside it at 271: past MAX_PATH,
// where the ANSI file test cannot see it and no ANSI start could reach it.
// The launcher goes on to the recorded folder and starts what it finds there.
TEST_F(HostileTest, AnOwnPathAtWinesLimitGoesOnToTheRecordedFolder) {
  const std::string folder = DeepFolder(root_, kLongestRunnablePath - std::strlen("Kelvaro.exe"));
  const std::string exe = PlaceLauncher(folder);
  ASSERT_EQ(exe.size(), kLongestRunnablePath);
  const std::string beside = folder + "Application\\Torvane.exe";
  PlaceProgram(beside);
  ASSERT_TRUE(FileExistsAt(beside));
  PlaceProgram(disc_ + "Torvane.exe");
  SetRecordText("TorvanePath", disc_);

  ExpectStartsOnly(Launch(exe), disc_ + "Torvane.exe");
}

}  // namespace
