// The installation record's read, delete and open rules, against the
// in-memory registry.
#include <gtest/gtest.h>

#include "FakeRegistry.h"
#include "InstallationRecord.h"
#include "LimitedMemory.h"

namespace {

using fake::RegValue;
using regapi::Access;
using Root = TRootKey;

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::ResetRegistry(); }
  // The limit is lifted before the check, since reporting a failure needs memory itself. The
  // handles are locals of the test bodies, so they are already destroyed here and a key still
  // counted as open was not closed by its handle.
  void TearDown() override {
    limited_memory::Reset();
    EXPECT_EQ(fake::Registry().openKeys, 0) << "a key was left open";
  }

  // Makes the key on first use and returns the same one afterwards with its values kept, so it
  // also serves to look at the record after an action. Tests of an absent key must not call it.
  static std::map<std::string, RegValue>& MakeKey(Root root = Root::LocalMachine) {
    return fake::Registry().keys[{root, record::kKeyPath}];
  }
};

// One of expected and error is set and the other is nullptr; expected decides which branch the
// test takes.
struct ReadCase {
  const char* label;
  RegValue value;
  const char* expected;  // nullptr: the read throws `error`
  const char* error;
  // When not 0, the process holds one allocation of this size or more, not
  // a second.
  std::size_t holdsOne = 0;
};

class ReadRules : public RecordTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRules, ReadsTextOrRaises) {
  const ReadCase& c = GetParam();
  MakeKey()["TorvanePath"] = c.value;
  // Set after the value is stored, so that the test's own copy of a large value does not use up
  // the one allocation allowed.
  if (c.holdsOne != 0) limited_memory::Limit(c.holdsOne, 1);
  record::RecordHandle handle;
  if (c.expected != nullptr) {
    EXPECT_EQ(handle.ReadText("TorvanePath"), std::string(c.expected));
  } else {
    // Caught by hand because the message is compared too. An exception of another type, such as
    // std::bad_alloc, is not caught here and fails the test.
    try {
      handle.ReadText("TorvanePath");
      FAIL() << "no error raised";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
  }
}

using std::string_literals::operator""s;

// 1 MiB, large enough that the small allocations made along the way stay below the limit and are
// not counted.
constexpr std::size_t kBig = std::size_t{1} << 20;

// The type matters only when there is data: a DWORD of no bytes reads as empty text, one of four
// bytes raises. In "too_big_to_copy" the fetch buffer takes the single large allocation, so the
// copy into the text is the one that fails. The s suffix keeps embedded NULs; without it "\0abc"
// would be stored as no bytes instead of four.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadRules,
    ::testing::Values(
        ReadCase{"plain", fake::Sz("D:\\Application\\"), "D:\\Application\\", nullptr},
        ReadCase{"cut_at_first_nul", {regapi::kRegSz, "E:\\Data\\\0more\0"s}, "E:\\Data\\", nullptr},
        ReadCase{"no_terminating_nul", {regapi::kRegSz, "E:\\Data\\"}, "E:\\Data\\", nullptr},
        ReadCase{"expand_sz_unexpanded", {regapi::kRegExpandSz, "%CDROM%\\\0"s}, "%CDROM%\\", nullptr},
        ReadCase{"leading_nul", {regapi::kRegSz, "\0abc"s}, "", nullptr},
        ReadCase{"empty_sz", {regapi::kRegSz, ""}, "", nullptr},
        ReadCase{"empty_dword", {regapi::kRegDword, ""}, "", nullptr},
        ReadCase{"empty_binary", {regapi::kRegBinary, ""}, "", nullptr},
        ReadCase{"dword", {regapi::kRegDword, "\x01\0\0\0"s}, nullptr,
                 "Invalid data type for 'TorvanePath'"},
        ReadCase{"binary", {regapi::kRegBinary, "E:\\"}, nullptr,
                 "Invalid data type for 'TorvanePath'"},
        ReadCase{"multi_sz", {7, "a\0b\0\0"s}, nullptr, "Invalid data type for 'TorvanePath'"},
        // A size no 32-bit process can hold (see LimitedMemory.cpp).
        ReadCase{"too_big_to_hold", {regapi::kRegSz, "D:\\\0"s, 0x7FFFFFF0u}, nullptr,
                 "Failed to get data for 'TorvanePath'"},
        // Fetched, but no memory left for the text.
        ReadCase{"too_big_to_copy", {regapi::kRegSz, std::string(kBig, 'D')}, nullptr,
                 "Failed to get data for 'TorvanePath'", kBig}),
    [](const auto& p) { return std::string(p.param.label); });

// Absence is not an error, unlike a wrong type. The key is opened when the handle is constructed,
// so the second case needs a new handle made after the key exists.
TEST_F(RecordTest, MissingValueOrKeyReadsEmpty) {
  {
    record::RecordHandle noKey;
    EXPECT_EQ(noKey.ReadText("TorvanePath"), "");
  }
  MakeKey()["Other"] = fake::Sz("x");
  record::RecordHandle noValue;
  EXPECT_EQ(noValue.ReadText("TorvanePath"), "");
}

// The value exists under the current user alone. Reading it as empty shows that there is no
// fallback to that root.
TEST_F(RecordTest, RecordLivesUnderLocalMachineOnly) {
  MakeKey(Root::CurrentUser)["TorvanePath"] = fake::Sz("C:\\User\\");
  record::RecordHandle handle;
  EXPECT_EQ(handle.ReadText("TorvanePath"), "");
}

TEST_F(RecordTest, FetchFailureRaises) {
  // The value grows between the size query and the fetch: the fetch fails.
  MakeKey()["TorvanePath"] = fake::Sz("D:\\");
  // The hook replaces the 3-character text with a longer one after its size was taken, so the data
  // no longer fits what the reader asked for.
  fake::Registry().beforeFetch = [](const std::string&) {
    MakeKey()["TorvanePath"] = fake::Sz("D:\\Much\\Longer\\Folder\\");
  };
  record::RecordHandle handle;
  try {
    handle.ReadText("TorvanePath");
    FAIL() << "no error raised";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to get data for 'TorvanePath'");
  }
}

TEST_F(RecordTest, NoMemoryEvenForTheMessageStillRaisesTheRegistryError) {
  // A name so long that the message takes more memory than the name's own
  // copies: they are held, the data and the message are not.
  const std::string name(kBig, 'N');
  MakeKey()[name] = RegValue{regapi::kRegSz, "D:\\\0"s, 0x7FFFFFF0u};
  const AnsiString ansiName(name.c_str());
  // The name with its NUL takes 1048577 bytes, one below this limit of 1048578, so its copies
  // succeed. The message adds 25 characters around the name and goes over the limit, as does the
  // huge size reported for the data.
  limited_memory::Limit(name.size() + 2, 0);
  record::RecordHandle handle;
  try {
    handle.ReadText(ansiName);
    FAIL() << "no error raised";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "");  // the error goes without its text
  }
}

TEST_F(RecordTest, ShrunkValueIsReadOnlyAsFarAsWritten) {
  // The value shrinks (to a text without NUL) between query and fetch.
  MakeKey()["TorvanePath"] = fake::Sz("D:\\Long\\Folder\\");
  fake::Registry().beforeFetch = [](const std::string&) {
    // Three bytes are written into a buffer sized for the longer text, and no NUL marks their end.
    // The reader must go by the count the fetch returns, or leftover buffer contents would follow
    // "E:\".
    MakeKey()["TorvanePath"] = RegValue{regapi::kRegSz, "E:\\"};
  };
  record::RecordHandle handle;
  EXPECT_EQ(handle.ReadText("TorvanePath"), "E:\\");
}

// A single attempt is recorded: when full access is granted, the read-only open is not tried.
TEST_F(RecordTest, OpenAsksForAllAccessFirst) {
  MakeKey();
  record::RecordHandle handle;
  EXPECT_EQ(fake::Registry().openAttempts, std::vector<Access>{Access::All});
}

TEST_F(RecordTest, WithoutWriteAccessReadsWorkAndDeletesDoNothing) {
  MakeKey()["TorvanePath"] = fake::Sz("D:\\");
  // Full access is now refused, so the handle falls back to read access. Reading needs no more
  // than that, while DeleteValue has to return quietly and leave the value in place.
  fake::Registry().writable = false;
  {
    record::RecordHandle handle;
    EXPECT_EQ(fake::Registry().openAttempts, (std::vector<Access>{Access::All, Access::Read}));
    EXPECT_EQ(handle.ReadText("TorvanePath"), "D:\\");
    EXPECT_NO_THROW(handle.DeleteValue("TorvanePath"));
  }
  EXPECT_EQ(MakeKey().count("TorvanePath"), 1u);
}

TEST_F(RecordTest, AbsentKeyIsNeitherCreatedNorTouched) {
  {
    record::RecordHandle handle;
    EXPECT_EQ(fake::Registry().openAttempts, (std::vector<Access>{Access::All, Access::Read}));
    EXPECT_EQ(handle.ReadText("Uninstall"), "");
    EXPECT_NO_THROW(handle.DeleteValue("Uninstall"));
  }
  // Looks at the map itself, because MakeKey would create the very key whose absence is tested.
  // The query count of 0 shows that ReadText returns empty text without asking the registry when
  // no key is open.
  EXPECT_TRUE(fake::Registry().keys.empty());
  EXPECT_EQ(fake::Registry().queries, 0);
}

TEST_F(RecordTest, DeleteRemovesOnlyThatValue) {
  auto& key = MakeKey();
  key["TorvanePath"] = fake::Sz("D:\\");
  key["Other"] = fake::Sz("stays");
  {
    record::RecordHandle handle;
    handle.DeleteValue("TorvanePath");
    handle.DeleteValue("TorvanePath");  // already gone: nothing happens
  }
  // One entry for two calls: the second DeleteValue finds nothing to remove and raises no error.
  EXPECT_EQ(fake::Registry().deleted, std::vector<std::string>{"TorvanePath"});
  EXPECT_EQ(MakeKey().count("Other"), 1u);
  EXPECT_NE(fake::Registry().Find(Root::LocalMachine, record::kKeyPath), nullptr);
}

}  // namespace
