// In-memory registry behind regapi, for host tests. One global instance;
// tests reset it in their fixture.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RegistryApi.h"
#include "StdText.h"

namespace fake {

struct RegValue {
  std::uint32_t type = regapi::kRegSz;
  std::string data;  // raw bytes, stored as given (NUL terminator included or not)
  // When not 0, the size the size query reports instead of data's (a value
  // too big to fetch).
  std::uint32_t reportedSize = 0;
};

// A REG_SZ value holding `text` and its terminating NUL, as the system stores it.
RegValue Sz(const std::string& text);

struct FakeRegistryState {
  // Keys by root and path; a key exists when it has an entry here.
  std::map<std::pair<TRootKey, std::string>, std::map<std::string, RegValue>> keys;
  // False: opening for all access is refused and deletes fail, as for a
  // caller without write access.
  bool writable = true;
  // Runs between the size query and the fetch of a value (to change it, as
  // another process could).
  std::function<void(const std::string& name)> beforeFetch;

  // What callers did.
  std::vector<regapi::Access> openAttempts;
  int openKeys = 0;     // currently open
  int mostOpenKeys = 0;  // the most ever open at once
  int queries = 0;
  std::vector<std::string> deleted;  // names whose delete succeeded

  std::map<std::string, RegValue>* Find(TRootKey root, const std::string& path);
};

FakeRegistryState& Registry();
void ResetRegistry();

}  // namespace fake
