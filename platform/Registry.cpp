#include "Registry.h"

#include <cstring>
#include <memory>
#include <new>

#include "RegistryApi.h"

void TRegistry::SetRootKey(TRootKey root) {
  CloseKey();
  root_ = root;
}

bool TRegistry::OpenKey(const AnsiString& path) { return Open(path, false); }

bool TRegistry::OpenKeyReadOnly(const AnsiString& path) { return Open(path, true); }

bool TRegistry::Open(const AnsiString& path, bool readOnly) {
  CloseKey();
  regapi::Key key = nullptr;
  const regapi::Access access = readOnly ? regapi::Access::Read : regapi::Access::All;
  if (!regapi::OpenKey(root_, path.c_str(), access, &key)) return false;
  key_ = key;
  return true;
}

AnsiString TRegistry::ReadString(const AnsiString& name) {
  if (key_ == nullptr) return {};
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  if (!regapi::QueryValue(key_, name.c_str(), &type, nullptr, &size) || size == 0) return {};

  // A size the process cannot hold (a huge value in a 32-bit address space)
  // is data that cannot be fetched, like any other failed fetch.
  const std::uint32_t reported = size;
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[reported]);
  if (data == nullptr || !regapi::QueryValue(key_, name.c_str(), &type, data.get(), &size)) {
    throw ERegistryException("Failed to get data for '" + name + "'");
  }
  if (type != regapi::kRegSz && type != regapi::kRegExpandSz) {
    throw ERegistryException("Invalid data type for '" + name + "'");
  }
  // The fetch may return fewer bytes than first reported, and the data need
  // not end with a NUL: look only at what was written.
  const auto* bytes = reinterpret_cast<const char*>(data.get());
  const std::size_t written = size < reported ? size : reported;
  const void* nul = std::memchr(bytes, '\0', written);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes)
                                 : written;
  return AnsiString(bytes, length);
}

bool TRegistry::DeleteValue(const AnsiString& name) {
  return key_ != nullptr && regapi::DeleteValue(key_, name.c_str());
}

void TRegistry::CloseKey() {
  if (key_ == nullptr) return;
  regapi::CloseKey(key_);
  key_ = nullptr;
}
