// The installation record's rules against the real registry.
#include <gtest/gtest.h>

#include "InstallationRecord.h"
#include "WineSupport.h"

namespace {

using std::string_literals::operator""s;

// Each test starts and ends with the record key deleted, so it sees only the values it writes
// itself; gtest runs TearDown even after a failed assertion.
class RecordWineTest : public ::testing::Test {
 protected:
  void SetUp() override { winetest::DeleteRecordKey(); }
  void TearDown() override { winetest::DeleteRecordKey(); }
};

// A stored value and the outcome of reading it: each row sets either `expected` or `error` and
// leaves the other null.
struct ReadCase {
  const char* label;
  DWORD type;
  std::string bytes;
  const char* expected;  // nullptr: the read raises `error`
  const char* error;
};

class RecordReadWineTest : public RecordWineTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(RecordReadWineTest, ReadsAsStored) {
  const ReadCase& c = GetParam();
  winetest::SetRecordValue("TorvanePath", c.type, c.bytes);
  record::RecordHandle handle;
  if (c.expected != nullptr) {
    EXPECT_EQ(handle.ReadText("TorvanePath"), c.expected);
  } else {
    try {
      handle.ReadText("TorvanePath");
      // Reached only when the read returned; without it a value that must be refused would pass
      // unnoticed.
      FAIL() << "no error raised";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
  }
}

// The s suffix keeps NULs that a plain literal would lose: "\x01\0\0\0"s is four bytes, without it
// one. The embedded_nul row expects the text to end at the first NUL, dropping "more". A
// zero-length REG_DWORD reads as empty text while a four-byte one raises the error, so the type
// counts only once there is data.
INSTANTIATE_TEST_SUITE_P(
    Types, RecordReadWineTest,
    ::testing::Values(
        ReadCase{"sz", REG_SZ, "D:\\Application\\\0"s, "D:\\Application\\", nullptr},
        ReadCase{"embedded_nul", REG_SZ, "E:\\Data\\\0more\0"s, "E:\\Data\\", nullptr},
        ReadCase{"expand_sz_unexpanded", REG_EXPAND_SZ, "%CDROM%\\\0"s, "%CDROM%\\", nullptr},
        ReadCase{"zero_length_sz", REG_SZ, "", "", nullptr},
        ReadCase{"zero_length_dword", REG_DWORD, "", "", nullptr},
        ReadCase{"dword", REG_DWORD, "\x01\0\0\0"s, nullptr, "Invalid data type for 'TorvanePath'"},
        ReadCase{"binary", REG_BINARY, "abc", nullptr, "Invalid data type for 'TorvanePath'"},
        ReadCase{"multi_sz", REG_MULTI_SZ, "a\0b\0\0"s, nullptr,
                 "Invalid data type for 'TorvanePath'"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(RecordWineTest, AbsentKeyReadsEmptyAndIsNotCreated) {
  {
    // The inner scope destroys the handle before the key is looked for, so a key made as late as
    // its destructor is caught too.
    record::RecordHandle handle;
    EXPECT_EQ(handle.ReadText("TorvanePath"), "");
    handle.DeleteValue("TorvanePath");
  }
  EXPECT_FALSE(winetest::RecordKeyExists());
}

TEST_F(RecordWineTest, MissingValueReadsEmpty) {
  winetest::CreateRecordKey();
  record::RecordHandle handle;
  EXPECT_EQ(handle.ReadText("TorvanePath"), "");
}

TEST_F(RecordWineTest, DeleteTouchesOnlyItsValue) {
  winetest::SetRecordText("TorvanePath", "D:\\");
  winetest::SetRecordText("Other", "stays");
  {
    record::RecordHandle handle;
    handle.DeleteValue("TorvanePath");
    handle.DeleteValue("Absent");  // nothing to delete: nothing happens
  }
  EXPECT_FALSE(winetest::RecordValueExists("TorvanePath"));
  EXPECT_TRUE(winetest::RecordValueExists("Other"));
  EXPECT_TRUE(winetest::RecordKeyExists());
}

TEST_F(RecordWineTest, EachHandleSeesTheRecordAsItIsNow) {
  winetest::SetRecordText("TorvanePath", "D:\\");
  // `first` is still open when the value changes, so `second` must not repeat what `first` read.
  record::RecordHandle first;
  EXPECT_EQ(first.ReadText("TorvanePath"), "D:\\");
  winetest::SetRecordText("TorvanePath", "E:\\");
  record::RecordHandle second;
  EXPECT_EQ(second.ReadText("TorvanePath"), "E:\\");
}

}  // namespace
