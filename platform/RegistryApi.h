// The raw registry calls that TRegistry is built on: the seam between the
// read rules (plain logic, Registry.cpp) and the system registry
// (win32/RegistryApi.cpp) or the in-memory one of the host tests
// (fake/RegistryApi.cpp).
#pragma once

#include <cstdint>

#include "RegistryRoot.h"

namespace regapi {

enum class Access { All, Read };

// An open key; nullptr when none.
using Key = void*;

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

// Opens an existing key; never creates one. True on success.
bool OpenKey(TRootKey root, const char* path, Access access, Key* key);

// Like RegQueryValueExA: with data == nullptr only the type and the size
// are asked for. On a fetch, *size holds the buffer size on entry and the
// bytes written on return; a buffer too small fails. True on success.
bool QueryValue(Key key, const char* name, std::uint32_t* type, unsigned char* data,
                std::uint32_t* size);

// True when the value was deleted.
bool DeleteValue(Key key, const char* name);

void CloseKey(Key key);

}  // namespace regapi
