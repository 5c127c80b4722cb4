// Launchers racing each other.
#include <windows.h>

#include <gtest/gtest.h>

#include "HostileFixture.h"

using namespace winetest;
using std::string_literals::operator""s;

namespace {

TEST_F(HostileTest, TwentyLaunchersAtOnceStartTheProgramOnce) {
  const std::string folder = root_ + "Games\\";
  const std::string exe = PlaceLauncher(folder);
  PlaceProgram(folder + "Application\\Torvane.exe");
  constexpr std::size_t kLaunchers = 20;
  // All twenty processes exist before the loop below resumes the first, so their start-ups
  // overlap; resuming each one here could let an early launcher finish before a later one begins.
  for (std::size_t i = 0; i < kLaunchers; ++i) {
    ASSERT_TRUE(Launch(exe, true).started());
  }
  for (Child& launcher : launchers_) {
    ASSERT_TRUE(launcher.Resume());
  }

  // Null fails the test before the dereference below.
  Child* left = TheOneLeft(3 * kWait);
  ASSERT_NE(left, nullptr);
  ExpectStartsOnly(*left, folder + "Application\\Torvane.exe");
}

}  // namespace
