// What the hostile tests measure of other processes: windows, handles and
// memory, and text in the ANSI code page.
#pragma once

#include <windows.h>

#include <cstddef>
#include <map>
#include <string>

namespace winetest {

// The ANSI form of `text`, or empty when the ANSI code page cannot hold it
// exactly.
std::string Ansi(const std::wstring& text);

// Top-level windows of every process.
std::size_t AllTopLevelWindows();

// Open handles per process, from the system's handle table:
// GetProcessHandleCount answers 0 under Wine.
std::map<DWORD, std::size_t> HandlesByProcess();

// The process's private committed memory. Wine 8 leaves PrivateUsage at 0,
// so there the committed private regions are added up instead, which is
// what PrivateUsage counts on Windows.
SIZE_T PrivateBytes(HANDLE process);

}  // namespace winetest
