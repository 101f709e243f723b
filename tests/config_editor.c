/* SPDX-License-Identifier: MIT */
/* A program that edits the machine's configuration through the public
 * functions only, as a lab's scripts do; several run at once in the tests.
 * Usage: config_editor OP...  where each OP is one of
 *   add NAME ALIAS      adds a resource (item 9); ALIAS "-" for none
 *   board N 0|1         sets a GPIB board's flag (item 6)
 *   set ITEM VALUE      sets a scalar item
 *   read                reads the full list (item 7)
 *   drop NAME           removes NAME from the list last read
 *   enable NAME 0|1     sets NAME's enabled flag in the list last read
 *   alias NAME ALIAS    moves ALIAS to NAME in the list last read: whatever
 *                       else held it loses it (an alias-only record goes), and
 *                       a NAME the list lacks gets an alias-only record
 *   write               writes the list last read back (item 7)
 *   wait MS             sleeps
 *   pause               prints "paused" and waits for a line on its input
 * Then it closes the handle and prints the close's status. Exit 0 when every
 * call returned 0, 1 when the close failed, 2 when another call did. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "iniconf.h"

#if defined(_WIN32)
#include <windows.h>
static void sleepMs(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
static void sleepMs(unsigned ms) {
  struct timespec t;
  t.tv_sec = ms / 1000;
  t.tv_nsec = (long)(ms % 1000) * 1000000L;
  nanosleep(&t, NULL);
}
#endif

static void setText(char *field, const char *text) {
  strncpy(field, text, CFG_TEXT_SIZE - 1);
  field[CFG_TEXT_SIZE - 1] = '\0';
}

/* The alias operation: 0, or 1 when memory ran out. */
static int moveAlias(CfgRsrcList *list, const char *name, const char *alias) {
  uint32_t kept = 0;
  uint32_t r;
  int named = 0;
  CfgRsrcRecord *grown;
  for (r = 0; r < list->count; ++r) {
    CfgRsrcRecord record = list->records[r];
    if (strcmp(record.alias, alias) == 0) {
      if (record.aliasOnly != 0) continue;
      record.alias[0] = '\0';
    }
    if (strcmp(record.name, name) == 0) {
      setText(record.alias, alias);
      named = 1;
    }
    list->records[kept++] = record;
  }
  list->count = kept;
  if (named) return 0;
  grown = (CfgRsrcRecord *)realloc(list->records, (list->count + 1) * sizeof *grown);
  if (grown == NULL) return 1;
  list->records = grown;
  memset(&grown[list->count], 0, sizeof *grown);
  setText(grown[list->count].name, name);
  setText(grown[list->count].alias, alias);
  grown[list->count].enabled = 1;
  grown[list->count].aliasOnly = 1;
  ++list->count;
  return 0;
}

int main(int argc, char **argv) {
  CfgHandle *handle = NULL;
  CfgRsrcList list = {0, NULL};
  int failed = 0;
  int i = 1;
  int32_t closed;
  if (cfgOpenIni(0, &handle) != CFG_SUCCESS) return 3;
  while (i < argc) {
    const char *op = argv[i++];
    if (strcmp(op, "add") == 0 && i + 1 < argc) {
      CfgRsrcRecord record;
      memset(&record, 0, sizeof record);
      setText(record.name, argv[i]);
      if (strcmp(argv[i + 1], "-") != 0) setText(record.alias, argv[i + 1]);
      i += 2;
      record.enabled = 1;
      if (cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &record) != CFG_SUCCESS) failed = 1;
    } else if (strcmp(op, "board") == 0 && i + 1 < argc) {
      const uint32_t board = (uint32_t)strtoul(argv[i], NULL, 10);
      const uint32_t flag = strcmp(argv[i + 1], "0") == 0 ? 0u : 0xFFFF0000u;
      i += 2;
      if (cfgSetConfigItem(handle, CFG_ITEM_BOARD, board | flag) != CFG_SUCCESS) failed = 1;
    } else if (strcmp(op, "set") == 0 && i + 1 < argc) {
      const int32_t item = (int32_t)strtol(argv[i], NULL, 10);
      const uint32_t value = (uint32_t)strtoul(argv[i + 1], NULL, 10);
      i += 2;
      if (cfgSetConfigItem(handle, item, value) != CFG_SUCCESS) failed = 1;
    } else if (strcmp(op, "read") == 0) {
      free(list.records);
      list.records = NULL;
      list.count = 0;
      const int32_t got = cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list);
      if (got != CFG_SUCCESS && got != CFG_ERR_NO_RESOURCES) failed = 1;
    } else if (strcmp(op, "drop") == 0 && i < argc) {
      uint32_t kept = 0;
      uint32_t r;
      for (r = 0; r < list.count; ++r) {
        if (strcmp(list.records[r].name, argv[i]) != 0) list.records[kept++] = list.records[r];
      }
      list.count = kept;
      ++i;
    } else if (strcmp(op, "enable") == 0 && i + 1 < argc) {
      uint32_t r;
      for (r = 0; r < list.count; ++r) {
        if (strcmp(list.records[r].name, argv[i]) == 0)
          list.records[r].enabled = (uint32_t)strtoul(argv[i + 1], NULL, 10);
      }
      i += 2;
    } else if (strcmp(op, "alias") == 0 && i + 1 < argc) {
      if (moveAlias(&list, argv[i], argv[i + 1]) != 0) failed = 1;
      i += 2;
    } else if (strcmp(op, "pause") == 0) {
      char line[16];
      printf("paused\n");
      fflush(stdout);
      if (fgets(line, sizeof line, stdin) == NULL) failed = 1;
    } else if (strcmp(op, "write") == 0) {
      if (cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) failed = 1;
    } else if (strcmp(op, "wait") == 0 && i < argc) {
      sleepMs((unsigned)strtoul(argv[i++], NULL, 10));
    } else {
      fprintf(stderr, "config_editor: cannot read the operation %s\n", op);
      failed = 1;
      break;
    }
  }
  closed = cfgClose(handle);
  free(list.records);
  printf("%d\n", (int)closed);
  if (closed != CFG_SUCCESS) return 1;
  return failed ? 2 : 0;
}
