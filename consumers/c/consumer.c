/* SPDX-License-Identifier: MIT */
/* A program that uses the installed library: it classifies names, opens the
 * machine's configuration (VXIPNPPATH names the framework directory), sets a
 * setting, closes, opens again and reads it back. Exits 0 when all is as
 * the header says. */
#include <stdio.h>
#include <stdlib.h>

#include "iniconf.h"

static int failures = 0;

static void expect(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

int main(void) {
  CfgHandle *handle = NULL;
  uint32_t value = 0;
  CfgRsrcList list = {0, NULL};
  expect(cfgIsValidRsrcName("GPIB0::1::INSTR") == CFG_RSRC_GPIB, "classifies a GPIB name");
  expect(cfgIsValidRsrcName("not a name") == CFG_RSRC_INVALID, "refuses a name that is not one");
  expect(cfgOpenIni(0, &handle) == CFG_SUCCESS && handle != NULL, "opens");
  expect(cfgSetConfigItem(handle, CFG_ITEM_MIN_ASYNC_COUNT, (uint32_t)777) == CFG_SUCCESS, "sets");
  expect(cfgClose(handle) == CFG_SUCCESS, "closes and saves");
  handle = NULL;
  expect(cfgOpenIni(0, &handle) == CFG_SUCCESS, "opens again");
  expect(cfgGetConfigItem(handle, CFG_ITEM_MIN_ASYNC_COUNT, &value) == CFG_SUCCESS && value == 777, "reads it back");
  expect(cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list) == CFG_ERR_NO_RESOURCES && list.records == NULL,
         "a list with nothing in it");
  free(list.records);
  expect(cfgClose(handle) == CFG_SUCCESS, "closes");
  if (failures == 0) printf("consumer: all as documented\n");
  return failures == 0 ? 0 : 1;
}
