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
#endif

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

#if defined(_WIN32)
  check(loadsAtRunTime(), "LoadLibrary and GetProcAddress by the undecorated name");
#endif

  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
