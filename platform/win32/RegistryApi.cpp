/*
 * Wraps the ANSI registry calls so that callers see plain bool results; a key from OpenKey stays
 * open until it goes to CloseKey.
 */
#include "RegistryApi.h"

#include <windows.h>

namespace regapi {

bool OpenKey(TRootKey root, const char* path, Access access, Key* key) {
  HKEY hive = root == TRootKey::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  REGSAM sam = access == Access::All ? KEY_ALL_ACCESS : KEY_READ;
  HKEY opened = nullptr;
  // A failed open leaves *key as the caller had it.
  if (RegOpenKeyExA(hive, path, 0, sam, &opened) != ERROR_SUCCESS) return false;
  *key = opened;
  return true;
}

bool QueryValue(Key key, const char* name, std::uint32_t* type, unsigned char* data,
                std::uint32_t* size) {
  DWORD valueType = 0;
  // Goes in as the capacity of data in bytes and comes out as the value's size, so a buffer too
  // small gives false and the size needed.
  DWORD valueSize = *size;
  LONG result = RegQueryValueExA(static_cast<HKEY>(key), name, nullptr, &valueType, data, &valueSize);
  *type = valueType;
  *size = valueSize;
  return result == ERROR_SUCCESS;
}

bool DeleteValue(Key key, const char* name) {
  return RegDeleteValueA(static_cast<HKEY>(key), name) == ERROR_SUCCESS;
}

void CloseKey(Key key) { RegCloseKey(static_cast<HKEY>(key)); }

}  // namespace regapi
