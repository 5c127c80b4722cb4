// The launcher's own folder over arbitrary byte paths: the whole input is
// the path.
#include <string>

#include "FuzzInput.h"
#include "TargetLocator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const std::string folder = fuzz::ToStd(launcher::OwnFolder(fuzz::ToAnsi(path)));

  // Checked before the exact expectation, so that a result that is not even a prefix is reported
  // as such.
  fuzz::Require(folder.empty() || (folder.size() <= path.size() &&
                                   path.compare(0, folder.size(), folder) == 0 &&
                                   folder.back() == '\\'),
                "empty, or a prefix of the path ending with a backslash", folder, path);

  bool found = false;
  std::size_t last = 0;
  // Scans every byte, embedded NULs included.
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') {
      found = true;
      last = i;
    }
  }
  // A backslash at index 0 alone yields no folder: "C:\a\b.exe" gives "C:\a\", while "\b.exe" and
  // "b.exe" both give the empty text.
  const std::string expected = found && last > 0 ? path.substr(0, last + 1) : std::string();
  fuzz::Require(folder == expected, "up to the last backslash past the first byte", folder,
                expected);
  return 0;
}
