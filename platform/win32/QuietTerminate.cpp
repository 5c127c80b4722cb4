// Replaces the C++ runtime's verbose terminate handler. Ours never prints
// (a GUI program has nowhere to print) and, unlike the runtime's, does not
// drag the symbol demangler and a printf implementation, some 75 KiB, into
// every executable. Linked as an object so that it wins over the library's.
#include <windows.h>

namespace __gnu_cxx {

void __verbose_terminate_handler() { ExitProcess(3); }

}  // namespace __gnu_cxx
