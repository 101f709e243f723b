/* SPDX-License-Identifier: MIT */
/* Loads the DLL, runs a session through it and unloads it, many times,
 * as a program that loads it only while it needs it does: the process
 * must not grow by what a load takes. The DLL's path is the argument; the
 * configuration is the one under $VXIPNPPATH. */
#include <windows.h>
/* After windows.h, which it needs. */
#include <psapi.h>
#include <stdio.h>

#include "iniconf.h"

/* The memory the process has committed, in bytes. */
static size_t committedBytes(void) {
  PROCESS_MEMORY_COUNTERS counters;
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PagefileUsage : 0;
}

/* One load, session and unload; 0 when the DLL did not answer. */
static int cycle(const char *path) {
  HMODULE dll = LoadLibraryA(path);
  CfgOpenIniProc openIni;
  CfgGetConfigItemProc get;
  CfgCloseProc close;
  CfgFreeRsrcListProc freeList;
  CfgHandle *handle = NULL;
  CfgRsrcList list;
  uint32_t value = 0;
  int ok;
  if (dll == NULL) return 0;
  openIni = (CfgOpenIniProc)(void (*)(void))GetProcAddress(dll, "cfgOpenIni");
  get = (CfgGetConfigItemProc)(void (*)(void))GetProcAddress(dll, "cfgGetConfigItem");
  close = (CfgCloseProc)(void (*)(void))GetProcAddress(dll, "cfgClose");
  freeList = (CfgFreeRsrcListProc)(void (*)(void))GetProcAddress(dll, "cfgFreeRsrcList");
  ok = openIni && get && close && freeList && openIni(0, &handle) == CFG_SUCCESS &&
       get(handle, CFG_ITEM_SRQ_POLL_TIME, &value) == CFG_SUCCESS && value == 500;
  if (ok && get(handle, CFG_ITEM_RESOURCES, &list) == CFG_SUCCESS) freeList(&list);
  /* The first close writes the factory defaults; the others write nothing. */
  ok = ok && close(handle) == CFG_SUCCESS;
  return FreeLibrary(dll) && ok;
}

int main(int argc, char **argv) {
  const int cycles = 200;
  size_t before, grown;
  int i;
  if (argc != 2 || !cycle(argv[1])) {
    printf("FAILED: the DLL does not load and answer\n");
    return 1;
  }
  before = committedBytes();
  for (i = 0; i < cycles; ++i) {
    if (!cycle(argv[1])) {
      printf("FAILED: cycle %d\n", i);
      return 1;
    }
  }
  grown = committedBytes() - before;
  printf("%d loads and unloads: %lu bytes more\n", cycles, (unsigned long)grown);
  /* The exception pool alone is 19 KB (32-bit) or 74 KB (64-bit) a load. */
  if (grown > (size_t)cycles * 4096) {
    printf("FAILED: over 4 KB a load stays behind\n");
    return 1;
  }
  return 0;
}
