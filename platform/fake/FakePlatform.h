// In-memory stand-ins for the process, files, dialogs and windows, for host
// tests. One global instance; tests reset it in their fixture.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "Forms.h"
#include "StdText.h"

namespace fake {

struct PlatformState {
  std::string exeName = "C:\\Games\\Kelvaro.exe";
  std::set<std::string> files;           // paths that FileExists reports
  std::vector<std::string> fileChecks;   // every path asked about, in order
  std::set<std::string> mutexes;         // names already held by "another process"
  std::vector<std::string> mutexCalls;
  // Answers the n-th prompt (1-based); may change `files` as a user would.
  std::function<TModalResult(int n)> answerPrompt = [](int) { return mrOk; };
  std::vector<std::string> prompts;      // texts shown
  std::vector<TMsgDlgType> promptTypes;
  std::vector<std::string> started;      // programs started, in order
  bool startFails = false;
  std::vector<std::string> formResources;  // forms created, by resource name
  std::vector<TWindowHandle> hidden;       // windows hidden
  bool terminated = false;
  bool mainFormShown = false;              // by Run, with ShowMainForm on
  int runs = 0;
};

PlatformState& Platform();
void ResetPlatform();

}  // namespace fake
