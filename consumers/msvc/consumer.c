/* SPDX-License-Identifier: MIT */
/* A program built with Microsoft's conventions (clang for the MSVC target,
 * linked by lld-link against iniconf.lib), with no C runtime at all: it
 * classifies names, opens the machine's configuration, sets a setting,
 * closes, opens again and reads it back, then calls the DLL through the
 * header's function pointer types. It is built twice, once with stdcall as
 * the default convention (-mrtd, as cl /Gz), so everything it defines
 * for others to call names its convention. Its exit code is the number of
 * checks that failed. Having no free() of its own, it releases lists with
 * cfgFreeRsrcList. */
#include "iniconf.h"

/* The few Windows functions it needs, declared as the system has them. */
typedef void *HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void *data, unsigned long size, unsigned long *written,
                                              void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) HANDLE __stdcall LoadLibraryA(const char *name);
__declspec(dllimport) void *__stdcall GetProcAddress(HANDLE module, const char *name);

/* What the compiler may call for structure copies and clears. */
void *__cdecl memset(void *to, int c, unsigned int n) {
  unsigned char *p = (unsigned char *)to;
  while (n-- > 0) *p++ = (unsigned char)c;
  return to;
}
void *__cdecl memcpy(void *to, const void *from, unsigned int n) {
  unsigned char *p = (unsigned char *)to;
  const unsigned char *q = (const unsigned char *)from;
  while (n-- > 0) *p++ = *q++;
  return to;
}

static unsigned int failures = 0;

static void say(const char *text) {
  unsigned long n = 0, written = 0;
  while (text[n] != '\0') ++n;
  WriteFile(GetStdHandle((unsigned long)-11), text, n, &written, 0);
}

static void expect(int ok, const char *what) {
  if (!ok) {
    say("msvc consumer: ");
    say(what);
    say("\n");
    ++failures;
  }
}

/* The pointer types carry the functions' convention: with -Werror these
 * assignments compile only when the two agree. */
static void pointerTypesMatchTheFunctions(void) {
  CfgOpenProc open = cfgOpen;
  CfgOpenIniProc openIni = cfgOpenIni;
  CfgCloseProc close = cfgClose;
  CfgSetConfigItemProc set = cfgSetConfigItem;
  CfgGetConfigItemProc get = cfgGetConfigItem;
  CfgIsValidRsrcNameProc isValid = cfgIsValidRsrcName;
  CfgFreeRsrcListProc freeList = cfgFreeRsrcList;
  expect(open && openIni && close && set && get && isValid && freeList, "the functions have addresses");
}

/* Loading the DLL at run time, by the plain names. */
static void callsThroughGetProcAddress(void) {
  HANDLE dll = LoadLibraryA("iniconf.dll");
  CfgIsValidRsrcNameProc isValid = (CfgIsValidRsrcNameProc)GetProcAddress(dll, "cfgIsValidRsrcName");
  CfgOpenIniProc openIni = (CfgOpenIniProc)GetProcAddress(dll, "cfgOpenIni");
  CfgGetConfigItemProc get = (CfgGetConfigItemProc)GetProcAddress(dll, "cfgGetConfigItem");
  CfgCloseProc close = (CfgCloseProc)GetProcAddress(dll, "cfgClose");
  CfgHandle *handle = 0;
  uint32_t value = 0;
  unsigned int i;
  if (!isValid || !openIni || !get || !close) {
    expect(0, "GetProcAddress finds the functions");
    return;
  }
  /* Many calls: a caller and a callee that disagreed on who pops the
   * arguments would leave the stack off by four bytes a call. */
  for (i = 0; i < 1000; ++i) {
    if (isValid("ASRL1::INSTR") != CFG_RSRC_ASRL) {
      expect(0, "classifies through the pointer");
      return;
    }
  }
  expect(openIni(0, &handle) == CFG_SUCCESS, "opens through the pointer");
  expect(get(handle, CFG_ITEM_SRQ_POLL_TIME, &value) == CFG_SUCCESS && value == 321, "reads through the pointer");
  expect(close(handle) == CFG_SUCCESS, "closes through the pointer");
}

/* A list read and released by the library, the one way this program has. */
static void releasesAList(void) {
  CfgHandle *handle = 0;
  CfgRsrcRecord meter;
  CfgRsrcList list;
  memset(&meter, 0, sizeof meter);
  memcpy(meter.name, "GPIB0::9::INSTR", 16);
  meter.enabled = 1;
  expect(cfgOpenIni(0, &handle) == CFG_SUCCESS, "opens for the list");
  expect(cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &meter) == CFG_SUCCESS, "adds a resource");
  expect(cfgGetConfigItem(handle, CFG_ITEM_GPIB_RESOURCES, &list) == CFG_SUCCESS && list.count == 1 &&
             list.records[0].enabled == 1,
         "reads the list");
  expect(cfgFreeRsrcList(&list) == CFG_SUCCESS && list.count == 0 && list.records == 0, "releases the list");
  expect(cfgFreeRsrcList(0) == CFG_SUCCESS, "a NULL list is a no-op");
  expect(cfgClose(handle) == CFG_SUCCESS, "closes after the list");
}

void __cdecl start(void) {
  CfgHandle *handle = 0;
  uint32_t value = 0;
  /* The record layout of the 32-bit DLL. */
  expect(sizeof(CfgRsrcRecord) == 272 && sizeof(CfgAsrlAttrs) == 148 && sizeof(CfgRsrcList) == 8, "record sizes");
  expect(cfgIsValidRsrcName("TCPIP0::10.0.0.5::inst0::INSTR") == CFG_RSRC_TCPIP, "classifies a TCPIP name");
  expect(cfgIsValidRsrcName("nonsense") == CFG_RSRC_INVALID, "refuses a name that is not one");
  expect(cfgOpenIni(0, &handle) == CFG_SUCCESS && handle != 0, "opens");
  expect(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, (uint32_t)321) == CFG_SUCCESS, "sets");
  expect(cfgClose(handle) == CFG_SUCCESS, "closes and saves");
  expect(cfgOpenIni(0, &handle) == CFG_SUCCESS, "opens again");
  expect(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &value) == CFG_SUCCESS && value == 321, "reads it back");
  expect(cfgClose(handle) == CFG_SUCCESS, "closes");
  pointerTypesMatchTheFunctions();
  callsThroughGetProcAddress();
  releasesAList();
  if (failures == 0) say("msvc consumer: all as documented\n");
  ExitProcess(failures);
}
