// A registry key opened for reading and deleting values.
#pragma once

#include "RegistryRoot.h"
#include "SysUtils.h"

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// Holds at most one open key and closes it when destroyed. Closing never
// flushes: writes are left to the system (lazy writing).
class TRegistry {
 public:
  TRegistry() = default;  // root: HKEY_CURRENT_USER
  ~TRegistry() { CloseKey(); }
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Closes any open key, like every change of root.
  void SetRootKey(TRootKey root);

  // Opens an existing key below the root for all access; never creates it.
  bool OpenKey(const AnsiString& path);
  // Opens an existing key below the root for reading only.
  bool OpenKeyReadOnly(const AnsiString& path);

  // The text of a REG_SZ or REG_EXPAND_SZ value (unexpanded, up to its
  // first NUL). Empty when the key, the value or access is missing, or the
  // data is empty. Throws ERegistryException when the data cannot be
  // fetched or held (memory for it included) or is not text; nothing else.
  AnsiString ReadString(const AnsiString& name);

  // Deletes a value; true on success. Never throws.
  bool DeleteValue(const AnsiString& name);

  void CloseKey();

 private:
  bool Open(const AnsiString& path, bool readOnly);

  TRootKey root_ = TRootKey::CurrentUser;
  void* key_ = nullptr;  // the open key of the raw calls (RegistryApi.h)
};
