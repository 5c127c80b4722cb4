#include "Registry.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "RegistryApi.h"

namespace {

constexpr char kFetchFailed[] = "Failed to get data for '";

// `before` + name + "'". Made without throwing: a read fails as a read, with
// the message when there is memory for it, else without.
ERegistryException Error(const char* before, const AnsiString& name) noexcept {
  const std::size_t length = std::strlen(before);
  AnsiString message;
  if (char* text = message.TryBuffer(length + name.size() + 1)) {
    std::memcpy(text, before, length);
    std::memcpy(text + length, name.c_str(), name.size());
    text[length + name.size()] = '\'';
  }
  return ERegistryException(std::move(message));
}

}  // namespace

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
  // is data that cannot be fetched, like any other failed fetch; so is
  // memory for the text running out after the fetch.
  const std::uint32_t reported = size;
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[reported]);
  if (data == nullptr || !regapi::QueryValue(key_, name.c_str(), &type, data.get(), &size)) {
    throw Error(kFetchFailed, name);
  }
  if (type != regapi::kRegSz && type != regapi::kRegExpandSz) {
    throw Error("Invalid data type for '", name);
  }
  // The fetch may return fewer bytes than first reported, and the data need
  // not end with a NUL: look only at what was written.
  const auto* bytes = reinterpret_cast<const char*>(data.get());
  const std::size_t written = size < reported ? size : reported;
  const void* nul = std::memchr(bytes, '\0', written);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes)
                                 : written;
  AnsiString text;
  char* out = text.TryBuffer(length);
  if (out == nullptr) throw Error(kFetchFailed, name);
  std::memcpy(out, bytes, length);
  return text;
}

bool TRegistry::DeleteValue(const AnsiString& name) {
  return key_ != nullptr && regapi::DeleteValue(key_, name.c_str());
}

void TRegistry::CloseKey() {
  if (key_ == nullptr) return;
  regapi::CloseKey(key_);
  key_ = nullptr;
}
