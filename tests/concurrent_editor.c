/* One of several programs that edit the machine's configuration at the same
 * time, through the public functions only: it adds its own GPIB resource
 * and turns its own board's flag off.
 * Usage: concurrent_editor BOARD ADDRESS FLAG_BOARD */
#include <stdio.h>
#include <stdlib.h>

#include "iniconf.h"

int main(int argc, char **argv) {
  CfgHandle *handle = NULL;
  CfgRsrcRecord record = {0};
  if (argc != 4) return 2;
  snprintf(record.name, sizeof record.name, "GPIB%s::%s::INSTR", argv[1], argv[2]);
  record.enabled = 1;
  if (cfgOpenIni(0, &handle) != CFG_SUCCESS) return 3;
  if (cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &record) != CFG_SUCCESS) return 4;
  /* The board number in the low half, a clear flag in the high half. */
  if (cfgSetConfigItem(handle, CFG_ITEM_BOARD, (uint32_t)strtoul(argv[3], NULL, 10)) != CFG_SUCCESS) return 5;
  return cfgClose(handle) == CFG_SUCCESS ? 0 : 6;
}
