// SPDX-License-Identifier: MIT
// The library's load and unload entry point on Windows: nothing to set up
// or tear down, for the process or for any thread.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }
