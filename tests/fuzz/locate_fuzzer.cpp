// Where the launcher looks for Torvane.exe, over arbitrary own folders and
// recorded values.
//
// Input: a flags byte, the recorded value's type, the own folder, the
// recorded bytes, then three masks of drive letters (bit 0 for A:): the
// drives there are, those of them that are CD-ROM drives, and those that
// hold the recorded folder's path with the program in it.
#include <cctype>
#include <set>
#include <string>

#include "FakePlatform.h"
#include "FakeRegistry.h"
#include "FuzzInput.h"
#include "InstallationRecord.h"
#include "TargetLocator.h"

namespace {

// Whether the system finds the file `path` among `files`. It looks a path up
// as a C string, up to its first NUL; and no file name holds a wildcard
// ("*", "?", "<", ">", '"'), so a path with one outside its device prefix
// ("\\?\", "//?/" with either slash, "\??\") names no file.
bool SystemFinds(const std::set<std::string>& files, const std::string& path) {
  const std::string asked = path.substr(0, path.find('\0'));
  const auto separator = [&](std::size_t i) {
    return i < asked.size() && (asked[i] == '\\' || asked[i] == '/');
  };
  const bool prefixed = (separator(0) && separator(1) && asked.size() > 2 && asked[2] == '?' &&
                         separator(3)) ||
                        asked.compare(0, 4, "\\??\\") == 0;
  if (asked.find_first_of("*?<>\"", prefixed ? 4 : 0) != std::string::npos) return false;
  return files.count(asked) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.Byte();
  const bool keyPresent = (flags & 1) != 0;
  const bool writable = (flags & 2) != 0;
  const bool valuePresent = (flags & 4) != 0;
  const bool localExists = (flags & 8) != 0;
  // The recorded folder's candidate exists too; Locate must not care.
  const bool recordedExists = (flags & 0x10) != 0;
  // Another process makes the value longer between size query and fetch.
  const bool grows = (flags & 0x20) != 0;
  const std::uint8_t t = in.Byte();
  const std::uint32_t type = (t & 0x80) != 0 ? in.U32() : std::uint32_t{t & 7u};
  const std::string ownFolder = in.Counted();
  const std::string recorded = in.Counted();
  const std::uint32_t listed = in.U32();
  const std::uint32_t cdroms = in.U32();
  const std::uint32_t holding = in.U32();

  fake::ResetPlatform();
  fake::ResetRegistry();
  auto& registry = fake::Registry();
  auto& files = fake::Platform().files;
  registry.writable = writable;
  if (keyPresent) {
    auto& key = registry.keys[{TRootKey::LocalMachine, record::kKeyPath}];
    if (valuePresent) key[record::kTorvanePath] = fake::RegValue{type, recorded};
  }
  if (grows) {
    registry.beforeFetch = [&](const std::string&) {
      if (auto* key = registry.Find(TRootKey::LocalMachine, record::kKeyPath)) {
        auto it = key->find(record::kTorvanePath);
        if (it != key->end()) it->second.data += 'x';
      }
    };
  }

  std::string text;  // what the record yields: empty when it cannot be read
  const bool readable = keyPresent && valuePresent && !grows &&
                        (type == regapi::kRegSz || type == regapi::kRegExpandSz);
  if (readable) text = recorded.substr(0, recorded.find('\0'));
  const std::string local = ownFolder + "Application\\Torvane.exe";
  if (localExists) files.insert(local);
  if (recordedExists) files.insert(text + "Torvane.exe");
  // The path after "X:" on every drive that holds it, whatever the
  // recorded folder's form: only a folder recorded as "X:\..." may be
  // looked for there.
  const std::string rest = text.substr(text.size() < 2 ? text.size() : 2) + "Torvane.exe";
  for (int bit = 0; bit < 26; ++bit) {
    const char letter = static_cast<char>('A' + bit);
    if ((listed >> bit & 1) != 0) {
      fake::Platform().drives[letter] =
          (cdroms >> bit & 1) != 0 ? fake::Drive::CdRom : fake::Drive::Fixed;
    }
    if ((holding >> bit & 1) != 0) files.insert(letter + (":" + rest));
  }
  const bool localFound = SystemFinds(files, local);

  std::string expected = text + "Torvane.exe";
  bool listsDrives = false;
  if (localFound) {
    expected = local;
  } else if (!SystemFinds(files, expected) && text.size() >= 3 && text[1] == ':' &&
             text[2] == '\\' && std::isalpha(static_cast<unsigned char>(text[0])) != 0) {
    listsDrives = true;
    const int recordedBit = std::toupper(static_cast<unsigned char>(text[0])) - 'A';
    for (int bit = 0; bit < 26; ++bit) {
      const std::string candidate = static_cast<char>('A' + bit) + (":" + rest);
      if (bit != recordedBit && (listed >> bit & cdroms >> bit & 1) != 0 &&
          SystemFinds(files, candidate)) {
        expected = candidate;
        break;
      }
    }
  }

  const std::string got = fuzz::ToStd(launcher::TargetLocator(fuzz::ToAnsi(ownFolder)).Locate());
  fuzz::Require(got == expected,
                "the local candidate when it exists, else the recorded one when it exists, else "
                "the first other CD-ROM drive's, else the recorded one",
                got, expected);
  fuzz::Require(fake::Platform().driveLists == (listsDrives ? 1 : 0),
                "drives listed exactly when a drive-letter folder's candidate is missing",
                std::to_string(fake::Platform().driveLists), listsDrives ? "1" : "0");
  fuzz::Require(registry.openKeys == 0, "a key was left open", std::to_string(registry.openKeys),
                "0");
  return 0;
}
