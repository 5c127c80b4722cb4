// The record's read rules over arbitrary values, including a value that
// another process changes between the size query and the fetch.
//
// Input: a flags byte, the value's type and bytes, then what the change
// needs (type, bytes) and the value's name when the flags ask for them.
#include <optional>
#include <string>

#include "FakeRegistry.h"
#include "FuzzInput.h"
#include "InstallationRecord.h"

namespace {

using fake::RegValue;
using Value = std::optional<RegValue>;  // nullopt: no such value (or no key)

enum class KeyState { Absent, Writable, ReadOnly, CurrentUserOnly };
enum class Change { None, Bytes, Delete, Type, TypeAndBytes, DeleteKey };

struct Outcome {
  bool raises = false;
  std::string text;  // the text read, or the error message
};

// Mostly the interesting small types (1 and 2 are text); sometimes any.
std::uint32_t ReadType(fuzz::Input& in) {
  const std::uint8_t t = in.Byte();
  return (t & 0x80) != 0 ? in.U32() : std::uint32_t{t & 7u};
}

// One read: a size query that sees `queried`, then, for non-empty data, a
// fetch into a buffer of that size that sees `fetched`.
Outcome Expected(const Value& queried, const Value& fetched, const std::string& name) {
  if (!queried || queried->data.empty()) return {false, ""};
  if (!fetched || fetched->data.size() > queried->data.size()) {
    return {true, "Failed to get data for '" + name + "'"};
  }
  if (fetched->type != regapi::kRegSz && fetched->type != regapi::kRegExpandSz) {
    return {true, "Invalid data type for '" + name + "'"};
  }
  std::string text;
  for (const char c : fetched->data) {
    if (c == '\0') break;
    text += c;
  }
  return {false, text};
}

Outcome Read(record::RecordHandle& handle, const std::string& name) {
  try {
    return {false, fuzz::ToStd(handle.ReadText(fuzz::ToAnsi(name)))};
  } catch (const ERegistryException& e) {
    return {true, fuzz::ToStd(e.Message())};
  }
}

void Check(const Outcome& got, const Outcome& expected) {
  fuzz::Require(got.raises == expected.raises,
                expected.raises ? "the read should have raised" : "the read should not raise",
                got.text, expected.text);
  fuzz::Require(got.text == expected.text,
                expected.raises ? "error message" : "text read", got.text, expected.text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.Byte();
  const auto keyState = static_cast<KeyState>(flags & 3);
  const bool valuePresent = (flags & 4) != 0;
  const std::uint8_t changeBits = (flags >> 3) & 7;
  const auto change = changeBits <= 5 ? static_cast<Change>(changeBits) : Change::None;
  const bool ownName = (flags & 0x40) != 0;
  const bool readTwice = (flags & 0x80) != 0;

  RegValue initial;
  initial.type = ReadType(in);
  initial.data = in.Counted();
  RegValue changed = initial;
  if (change == Change::Type || change == Change::TypeAndBytes) changed.type = ReadType(in);
  if (change == Change::Bytes || change == Change::TypeAndBytes) changed.data = in.Counted();
  std::string name = record::kTorvanePath;
  if (ownName) {
    // Names reach the registry as C strings: no NULs in them.
    name.clear();
    for (const char c : in.Counted()) {
      if (c != '\0') name += c;
    }
  }

  fake::ResetRegistry();
  auto& registry = fake::Registry();
  const TRootKey root = keyState == KeyState::CurrentUserOnly ? TRootKey::CurrentUser
                                                                  : TRootKey::LocalMachine;
  if (keyState != KeyState::Absent) {
    auto& key = registry.keys[{root, record::kKeyPath}];
    if (valuePresent) key[name] = initial;
  }
  registry.writable = keyState != KeyState::ReadOnly;

  // The change happens once, before the first fetch.
  const auto apply = [&] {
    auto* values = registry.Find(root, record::kKeyPath);
    if (values == nullptr) return;
    switch (change) {
      case Change::None: break;
      case Change::Delete: values->erase(name); break;
      case Change::DeleteKey: registry.keys.erase({root, record::kKeyPath}); break;
      default:
        if (values->count(name) != 0) (*values)[name] = changed;
    }
  };
  bool pending = true;
  registry.beforeFetch = [&](const std::string&) {
    if (pending) apply();
    pending = false;
  };

  // The model's view of the value: only the record's own key is seen.
  const bool visible = keyState == KeyState::Writable || keyState == KeyState::ReadOnly;
  Value now = visible && valuePresent ? Value(initial) : Value();
  const auto afterChange = [&](const Value& v) -> Value {
    if (!v) return v;
    switch (change) {
      case Change::None: return v;
      case Change::Delete:
      case Change::DeleteKey: return std::nullopt;
      default: return changed;
    }
  };

  {
    record::RecordHandle handle;
    bool changePending = true;
    for (int read = 0; read < (readTwice ? 2 : 1); ++read) {
      const bool fetches = now && !now->data.empty();
      const Value fetched = fetches && changePending ? afterChange(now) : now;
      if (fetches) changePending = false;
      Check(Read(handle, name), Expected(now, fetched, name));
      now = fetched;
    }
  }
  fuzz::Require(registry.openKeys == 0, "a key was left open",
                std::to_string(registry.openKeys), "0");
  return 0;
}
