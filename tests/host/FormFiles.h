// The programs' form files in the source tree, for the tests that read
// them. Only the build knows that folder, so their names are compiled in one
// generated file (FormFiles.cpp.in) rather than into every test file: the
// tests' objects then name no clone's folder and a compiler cache can share
// them between clones.
#pragma once

namespace formfiles {
extern const char kLauncher[];
extern const char kCleanup[];
}  // namespace formfiles
