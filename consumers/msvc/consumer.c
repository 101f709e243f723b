/* A program built with Microsoft's conventions (clang for the MSVC target,
 * linked by lld-link against iniconf.lib), with no C runtime at all: it
 * classifies names, opens the machine's configuration, sets a setting,
 * closes, opens again and reads it back. Its exit code is the number of
 * checks that failed. */
#include "iniconf.h"

/* The few Windows functions it needs, declared as the system has them. */
typedef void *HANDLE;
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void *data, unsigned long size,
                                              unsigned long *written, void *overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

/* What the compiler may call for structure copies and clears. */
void *memset(void *to, int c, unsigned int n) {
  unsigned char *p = (unsigned char *)to;
  while (n-- > 0) *p++ = (unsigned char)c;
  return to;
}
void *memcpy(void *to, const void *from, unsigned int n) {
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

void start(void) {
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
  if (failures == 0) say("msvc consumer: all as documented\n");
  ExitProcess(failures);
}
