// Bridges between AnsiString and std::string for the host fakes and tests,
// and a printer so that test failures show the text.
#pragma once

#include <ostream>
#include <string>

#include "SysUtils.h"

inline std::string Std(const AnsiString& text) { return std::string(text.c_str(), text.size()); }
inline AnsiString Ansi(const std::string& text) { return AnsiString(text.data(), text.size()); }

inline bool operator==(const AnsiString& left, const std::string& right) { return Std(left) == right; }
inline bool operator==(const std::string& left, const AnsiString& right) { return left == Std(right); }
inline bool operator==(const AnsiString& left, const char* right) { return left == AnsiString(right); }

inline void PrintTo(const AnsiString& text, std::ostream* out) { *out << '"' << Std(text) << '"'; }
