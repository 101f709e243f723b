/* SPDX-License-Identifier: MIT */
/* A caller written in C, compiled against the public header alone and
 * linked to the shared library: the header is valid C, the records have
 * their fixed layout, and the exported functions answer as documented. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "iniconf.h"

#if defined(_WIN32)
#include <windows.h>
/* After windows.h, which it needs. */
#include <psapi.h>

/* A caller that loads the DLL at run time instead of linking its import
 * library. Loading and unloading run the DLL's entry point. */
typedef uint32_t (*IsValidRsrcNameFn)(const char *);

static int loadsAtRunTime(void) {
  HMODULE dll = LoadLibraryA("iniconf.dll");
  IsValidRsrcNameFn isValid;
  int ok;
  if (dll == NULL) return 0;
  isValid = (IsValidRsrcNameFn)(void (*)(void))GetProcAddress(dll, "cfgIsValidRsrcName");
  ok = isValid != NULL && isValid("ASRL1::INSTR") == CFG_RSRC_ASRL && GetProcAddress(dll, "_cfgOpen") == NULL;
  return FreeLibrary(dll) && ok;
}

/* The memory the process has committed, in bytes. */
static size_t committedBytes(void) {
  PROCESS_MEMORY_COUNTERS counters;
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PagefileUsage : 0;
}
#endif

/* Reads the full list `rounds` times, releasing each with cfgFreeRsrcList;
 * on Windows the process must not grow by the arrays' size meanwhile. */
static int releasesEveryList(CfgHandle *handle, int rounds) {
  CfgRsrcList list;
  int ok = 1;
  int i;
#if defined(_WIN32)
  size_t before = committedBytes();
#endif
  for (i = 0; i < rounds; ++i) {
    list.count = 0;
    list.records = NULL;
    ok = ok && cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list) == CFG_SUCCESS && list.count > 0;
    ok = ok && cfgFreeRsrcList(&list) == CFG_SUCCESS;
  }
#if defined(_WIN32)
  /* Left unreleased, the arrays would take rounds * (count + 1) records. */
  ok = ok && committedBytes() - before < (size_t)rounds * sizeof(CfgRsrcRecord) / 4;
#endif
  return ok;
}

static int passed = 0;
static int failed = 0;

static void check(int ok, const char *what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAILED: %s\n", what);
  }
}

int main(void) {
  CfgHandle *handle = NULL;
  CfgRsrcRecord rec;
  CfgRsrcList list;
  CfgAsrlAttrs serial;
  const CfgAsrlAttrs *block;
  uint32_t value = 0;

  /* Layout: the field order is fixed, and on a 32-bit target so are the sizes. */
  check(offsetof(CfgRsrcRecord, alias) == 128, "alias at 128");
  check(offsetof(CfgRsrcRecord, enabled) == 256, "enabled at 256");
  check(offsetof(CfgRsrcRecord, isStatic) == 260, "isStatic at 260");
  check(offsetof(CfgRsrcRecord, ifaceData) == 264, "ifaceData at 264");
  check(offsetof(CfgRsrcRecord, aliasOnly) == 264 + sizeof(void *), "aliasOnly after a pointer-sized slot");
  check(offsetof(CfgAsrlAttrs, flowCtrl) == 144 && sizeof(CfgAsrlAttrs) == 148, "CfgAsrlAttrs is 148 bytes");
  check(offsetof(CfgRsrcList, records) == sizeof(void *), "records after count");
  if (sizeof(void *) == 4) {
    check(sizeof(CfgRsrcRecord) == 272 && sizeof(CfgRsrcList) == 8, "32-bit record and list sizes");
  }

  check(cfgOpen(0, &handle) == CFG_ERR_OPEN && handle == NULL, "cfgOpen refuses");
  check(cfgClose(NULL) == CFG_ERR_INVALID_HANDLE, "cfgClose(NULL)");
  check(cfgGetConfigItem(NULL, CFG_ITEM_SRQ_POLL_TIME, &value) == CFG_ERR_INVALID_HANDLE, "get on NULL");
  check(cfgIsValidRsrcName("GPIB0::1::INSTR") == CFG_RSRC_GPIB, "a GPIB name");
  check(cfgIsValidRsrcName(NULL) == CFG_RSRC_INVALID, "NULL name");

  /* A whole session on the file under $VXIPNPPATH, which starts missing. */
  check(cfgOpenIni(0, &handle) == CFG_SUCCESS && handle != NULL, "cfgOpenIni");
  value = 0;
  check(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &value) == CFG_SUCCESS && value == 500, "default poll time");
  memset(&rec, 0, sizeof rec);
  strcpy(rec.name, "GPIB0::7::INSTR");
  strcpy(rec.alias, "meter");
  rec.enabled = 1;
  check(cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &rec) == CFG_SUCCESS, "add a resource");
  check(cfgGetConfigItem(handle, CFG_ITEM_GPIB_RESOURCES, &list) == CFG_SUCCESS && list.count == 1 &&
            strcmp(list.records[0].alias, "meter") == 0,
        "read it back");
  free(list.records);
  check(cfgClose(handle) == CFG_SUCCESS, "cfgClose saves");

  /* cfgFreeRsrcList releases an array, empties the list, and leaves the
   * serial blocks alone; a NULL list and an empty one are no-ops. */
  check(cfgFreeRsrcList(NULL) == CFG_SUCCESS, "cfgFreeRsrcList(NULL)");
  list.count = 0;
  list.records = NULL;
  check(cfgFreeRsrcList(&list) == CFG_SUCCESS && list.count == 0 && list.records == NULL, "an empty list");
  check(cfgOpenIni(0, &handle) == CFG_SUCCESS, "open again");
  memset(&rec, 0, sizeof rec);
  memset(&serial, 0, sizeof serial);
  strcpy(rec.name, "ASRL4::INSTR");
  strcpy(serial.systemName, "COM4");
  serial.baudRate = 19200;
  rec.ifaceData.asrlAttrs = &serial;
  check(cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &rec) == CFG_SUCCESS, "add a serial resource");
  check(cfgGetConfigItem(handle, CFG_ITEM_ASRL_RESOURCES, &list) == CFG_SUCCESS && list.count == 1, "read it");
  block = list.records[0].ifaceData.asrlAttrs;
  check(cfgFreeRsrcList(&list) == CFG_SUCCESS && list.count == 0 && list.records == NULL, "the list is empty after");
  check(cfgFreeRsrcList(&list) == CFG_SUCCESS, "a second release releases nothing");
  check(block != NULL && strcmp(block->systemName, "COM4") == 0 && block->baudRate == 19200,
        "the serial block outlives the array");
  check(releasesEveryList(handle, 20000), "20000 lists released");
  check(cfgClose(handle) == CFG_SUCCESS, "cfgClose saves the serial resource");

#if defined(_WIN32)
  check(loadsAtRunTime(), "LoadLibrary and GetProcAddress by the undecorated name");
#endif

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
