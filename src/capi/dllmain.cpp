// SPDX-License-Identifier: MIT
// The library's load and unload entry point on Windows. It sets up
// nothing. When a program unloads the DLL with FreeLibrary (`reserved` is
// NULL then; at the process's exit it is not), it hands back the one block
// that the statically linked C++ runtime takes at load and never frees:
// the emergency pool for exceptions thrown while memory is out, about
// 19 KB (32-bit) or 74 KB (64-bit), which each load and unload would
// otherwise leave behind. No code of the DLL runs after this but the runtime's own
// teardown, which throws nothing.
#include <windows.h>

namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}
