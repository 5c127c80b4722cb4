// Dunmora.exe end to end against the real registry.
#include <gtest/gtest.h>

#include <optional>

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

TEST_F(CleanupE2ETest, AbsentKeyStaysAbsent) {
  EXPECT_EQ(RunCleanup(), 0u);
  EXPECT_FALSE(winetest::RecordKeyExists());
}

}  // namespace
