/*
 * Keeps a registry in memory and answers the regapi calls from it, recording what callers did. A
 * handle is a heap record of root, path and access, made by OpenKey and freed by CloseKey.
 * QueryValue and DeleteValue look the key up again by that root and path on each call, so they see
 * changes a test makes while it is open.
 */
#include <cstring>

#include "FakeRegistry.h"

namespace fake {

namespace {

struct OpenKeyRecord {
  TRootKey root;
  std::string path;
  regapi::Access access;
};

FakeRegistryState& State() {
  static FakeRegistryState state;
  return state;
}

}  // namespace

// The NUL counts in the size: Sz("AB") holds 3 bytes.
RegValue Sz(const std::string& text) { return RegValue{regapi::kRegSz, text + '\0', 0}; }

std::map<std::string, RegValue>* FakeRegistryState::Find(TRootKey root,
                                                         const std::string& path) {
  auto it = keys.find({root, path});
  return it == keys.end() ? nullptr : &it->second;
}

FakeRegistryState& Registry() { return State(); }

// Close keys before this: the open count restarts at 0, and a later CloseKey would take it to -1.
void ResetRegistry() { State() = FakeRegistryState{}; }

}  // namespace fake

namespace regapi {

namespace {
fake::OpenKeyRecord& Record(Key key) { return *static_cast<fake::OpenKeyRecord*>(key); }
}  // namespace

bool OpenKey(TRootKey root, const char* path, Access access, Key* key) {
  auto& state = fake::Registry();
  // Recorded before either check, so a refused attempt is listed too.
  state.openAttempts.push_back(access);
  if (state.Find(root, path) == nullptr) return false;
  if (access == Access::All && !state.writable) return false;
  *key = new fake::OpenKeyRecord{root, path, access};
  ++state.openKeys;
  if (state.openKeys > state.mostOpenKeys) state.mostOpenKeys = state.openKeys;
  return true;
}

bool QueryValue(Key key, const char* name, std::uint32_t* type, unsigned char* data,
                std::uint32_t* size) {
  auto& state = fake::Registry();
  ++state.queries;
  // Runs before the look-up, so a value the hook erases, grows or retypes is seen in its new state
  // by this same fetch.
  if (data != nullptr && state.beforeFetch) state.beforeFetch(name);
  auto* values = state.Find(Record(key).root, Record(key).path);
  if (values == nullptr) return false;
  auto it = values->find(name);
  if (it == values->end()) return false;
  const std::string& bytes = it->second.data;
  *type = it->second.type;
  if (data == nullptr && it->second.reportedSize != 0) {
    *size = it->second.reportedSize;
    return true;
  }
  if (data != nullptr) {
    // The caller's buffer stays untouched here; only the needed size goes back, so 5 bytes into a
    // buffer of 4 gives false and 5.
    if (bytes.size() > *size) {
      *size = static_cast<std::uint32_t>(bytes.size());
      return false;  // ERROR_MORE_DATA
    }
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  }
  *size = static_cast<std::uint32_t>(bytes.size());
  return true;
}

bool DeleteValue(Key key, const char* name) {
  auto& state = fake::Registry();
  if (Record(key).access != Access::All) return false;
  auto* values = state.Find(Record(key).root, Record(key).path);
  // Erasing a name that isn't there removes 0 values and counts as a failure, so `deleted` never
  // lists it.
  if (values == nullptr || values->erase(name) == 0) return false;
  state.deleted.push_back(name);
  return true;
}

void CloseKey(Key key) {
  --fake::Registry().openKeys;
  delete &Record(key);
}

}  // namespace regapi
