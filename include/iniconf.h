/* SPDX-License-Identifier: MIT */
/*
 * iniconf - the configuration library of a VISA instrument I/O layer.
 *
 * One machine's VISA configuration lives in one INI file: global settings,
 * an alias list, and a table of instrument resources per interface (VXI,
 * GPIB, GPIB-VXI, serial "ASRL", TCPIP). A caller opens a handle, sets and
 * gets numbered items through it, and closes it; the file is written back on
 * close only when an item was set. Nothing reaches the file in between.
 *
 * This header is valid C (C89 and later) and C++. Every function returns a
 * status code of CfgStatus (0 on success, negative on failure); none prints,
 * logs or throws. The library takes no lock between threads: calls on one
 * handle must not overlap, and list reads (items 7 and 12) on any handles
 * must not run at the same time, because they share the library's serial
 * attribute blocks. Saves of all programs exclude each other through a lock
 * file (see cfgClose).
 */
#ifndef INICONF_H
#define INICONF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version. The major version is the number of the shared
 * library's soname (libiniconf.so.1) and changes only when the ABI does; the
 * DLL's version resource, the packages and `iniconf --version` carry the
 * same three numbers. */
#define INICONF_VERSION_MAJOR 1
#define INICONF_VERSION_MINOR 1
#define INICONF_VERSION_PATCH 0

#if defined(_WIN32)
/* Exports come from the module definition file; callers may link the import
 * library or use LoadLibrary/GetProcAddress with the typedefs below. */
#define INICONF_API
/* The DLL's functions use the C convention, whatever the caller's compiler
 * takes by default (cl /Gz and clang -mrtd make stdcall the default), so
 * every declaration and function pointer type names it. The exported names
 * carry no decoration.
 * Callers in other languages declare every function with the C convention
 * too: CallingConvention.Cdecl in .NET's P/Invoke (whose default on 32-bit
 * Windows is stdcall, which the DLL does not use), the "C" calling
 * convention in LabVIEW's Call Library Function Node, ctypes.CDLL in
 * Python. cfgSetConfigItem and cfgGetConfigItem take variable arguments,
 * which such callers cannot declare: they declare one form with a fixed
 * third argument per kind of item (a uint32_t, a uint32_t *, a
 * CfgRsrcList *, a CfgRsrcRecord *), which the DLL reads as it reads a C
 * caller's argument. The zip's iniconf.cs holds such declarations. */
#define INICONF_CALL __cdecl
#elif defined(__GNUC__)
#define INICONF_API __attribute__((visibility("default")))
#define INICONF_CALL
#else
#define INICONF_API
#define INICONF_CALL
#endif

/* Status codes. */
typedef enum CfgStatus {
  CFG_SUCCESS = 0,
  CFG_ERR_OPEN = -1,              /* cfgOpen always; cfgOpenIni: no path */
  CFG_ERR_INVALID_RSRC_NAME = -2, /* set item 7: a record's name is not valid */
  CFG_ERR_INVALID_ARG = -3,       /* a null or malformed pointer argument */
  CFG_ERR_INVALID_ITEM = -4,      /* no such item in that direction */
  CFG_ERR_NO_RESOURCES = -5,      /* a list get found nothing to return */
  CFG_ERR_SAVE = -6,              /* cfgClose could not write the file */
  CFG_ERR_INVALID_HANDLE = -7,    /* a null handle */
  CFG_ERR_NO_MEMORY = -8          /* an allocation failed */
} CfgStatus;

/* Item numbers, the second argument of cfgSetConfigItem/cfgGetConfigItem.
 *
 * The scalar items are one unsigned 32-bit number each, under one key of the
 * file ("section" Key, and the tool's name for it). The library stores and
 * returns them unchanged and checks no range; what they mean is what the I/O
 * layer that reads the configuration makes of them. A "switch" is 0 for off
 * and 1 for on. The factory defaults of a missing file are given; an item
 * without one is absent from a new file, and a get of it leaves the caller's
 * preset. */
typedef enum CfgItem {
  /* "GPIB-CONFIG" SRQPollTime, srq-poll-time: the GPIB service request poll
   * time, in milliseconds. Default 500. */
  CFG_ITEM_SRQ_POLL_TIME = 1,
  /* "GPIB-CONFIG" DisableIbListen, disable-ib-listen: switch, GPIB: do not
   * listen. Default 0. */
  CFG_ITEM_DISABLE_IB_LISTEN = 2,
  /* "GPIB-VXI-CONFIG" DisableAutoFind, disable-auto-find: switch, GPIB-VXI:
   * no automatic find. Default 0. */
  CFG_ITEM_DISABLE_AUTO_FIND = 3,
  /* "GPIB-VXI-CONFIG" StartDebug, start-debug: switch, GPIB-VXI: start in
   * debug mode. Default 0. */
  CFG_ITEM_START_DEBUG = 4,
  /* "VISA-CONFIG" RefreshFindList, refresh-find-list: switch, refresh the
   * find list. Default 0. */
  CFG_ITEM_REFRESH_FIND_LIST = 5,
  /* A GPIB board's flag, "GPIB-CONFIG" Boardn (see cfgSetConfigItem). */
  CFG_ITEM_BOARD = 6,
  /* Every resource table and the alias list (see CfgRsrcList). */
  CFG_ITEM_RESOURCES = 7,
  /* "VISA-CONFIG" AlwaysRefresh, always-refresh: switch, always refresh the
   * find list. Default 0. */
  CFG_ITEM_ALWAYS_REFRESH = 8,
  /* Set only: one resource added to its table (see cfgSetConfigItem). */
  CFG_ITEM_ADD_RESOURCE = 9,
  /* Get only: one table each, "GPIB-VXI-RSRC-ALIAS", "GPIB-RSRC-ALIAS",
   * "ASRL-RSRC-ALIAS", "TCPIP-RSRCS". */
  CFG_ITEM_GPIB_VXI_RESOURCES = 10,
  CFG_ITEM_GPIB_RESOURCES = 11,
  CFG_ITEM_ASRL_RESOURCES = 12,
  CFG_ITEM_TCPIP_RESOURCES = 13,
  /* "GPIB-CONFIG" EnetConnectTmoSec, enet-connect-timeout: GPIB over
   * Ethernet: the connect timeout, in seconds. No default. */
  CFG_ITEM_ENET_CONNECT_TMO = 14,
  /* "VISA-CONFIG" MinAsyncCount, min-async-count: the minimum asynchronous
   * count, a number of operations. Default 1024. */
  CFG_ITEM_MIN_ASYNC_COUNT = 20,
  /* "VISA-CONFIG" UnloadPassports, unload-passports: switch, unload
   * passports. No default. */
  CFG_ITEM_UNLOAD_PASSPORTS = 25,
  /* "GPIB-VXI-CONFIG" RetryAfterFailure, retry-after-failure: switch,
   * GPIB-VXI: retry after a failure. Default 1. */
  CFG_ITEM_RETRY_AFTER_FAILURE = 26,
  /* "TCPIP-RSRCS" SynchronizeAllSocket, sync-all-socket: switch, TCPIP:
   * synchronise all sockets. No default; a set of item 7 writes 0 when it
   * is absent. */
  CFG_ITEM_SYNC_ALL_SOCKET = 27,
  /* "TCPIP-RSRCS" SynchronizeAllVxi11, sync-all-vxi11: switch, TCPIP:
   * synchronise all VXI-11 links. No default; a set of item 7 writes 1 when
   * it is absent. */
  CFG_ITEM_SYNC_ALL_VXI11 = 28,
  /* "PXI-CONFIG" ShowRegisteredDevOnly, show-registered-dev-only: switch,
   * PXI: show registered devices only. Default 1. */
  CFG_ITEM_SHOW_REGISTERED_DEV_ONLY = 30
} CfgItem;

/* Interface type codes, the result of cfgIsValidRsrcName. 8 is never used. */
typedef enum CfgRsrcType {
  CFG_RSRC_INVALID = 0,
  CFG_RSRC_VXI = 1,
  CFG_RSRC_GPIB = 2,
  CFG_RSRC_ASRL = 3,
  CFG_RSRC_GPIB_VXI = 4,
  CFG_RSRC_VXI_MEMACC = 5,
  CFG_RSRC_GPIB_VXI_MEMACC = 6,
  CFG_RSRC_TCPIP = 7,
  CFG_RSRC_OTHER = 9
} CfgRsrcType;

/* Text fields are NUL-terminated and hold at most 127 characters. A field
 * with no NUL in its 128 bytes is read as its first 127 characters. */
#define CFG_TEXT_SIZE 128

/* Number of serial attribute blocks in the library's static table. It is
 * not a limit on serial entries: a list read whose ASRL records lie at
 * position 512 or later gets further blocks that the library makes as it
 * needs them (CFG_ERR_NO_MEMORY when it cannot), owned and reused like the
 * others. */
#define CFG_ASRL_ATTR_BLOCKS 512

/* Serial settings of one ASRL resource. The library stores and returns the
 * numbers unchanged and checks none of them; the codes below are those of
 * the VISA layer, as the tool reads and shows them in words. */
typedef struct CfgAsrlAttrs {
  char systemName[CFG_TEXT_SIZE]; /* "SystemName": the system's name of the
                                     port (COM1, /dev/ttyS0) */
  uint32_t baudRate;              /* "BaudRate": bits per second */
  uint32_t dataBits;              /* "DataBits": data bits per character */
  uint32_t parity;                /* "Parity": 0 none, 1 odd, 2 even, 3 mark,
                                     4 space */
  uint32_t stopBits;              /* "StopBits": 10 for 1, 15 for 1.5, 20 for
                                     2 stop bits */
  uint32_t flowCtrl;              /* "FlowCtrl": 0 none, 1 xon-xoff, 2 rts-cts,
                                     4 dtr-dsr */
} CfgAsrlAttrs;

/* Interface-specific slot of a record: a pointer for ASRL records, the
 * "Address" value for GPIB-VXI records, zero for the others on the get side.
 * Which records a get hands a block: in the full list (item 7) every record
 * whose name is a serial one, wherever the file has it and alias-only ones
 * included, and every other record of the serial table but a GPIB-VXI name,
 * which carries address 0 there; in the serial table's list (item 12) every
 * record. A block holds the entry's serial keys; an entry
 * that has none of its own (a serial name filed in another table, an
 * alias-only one) gets a zeroed block. The other lists (items 10, 11, 13)
 * hand out no blocks: a serial name filed there carries zero. So a full
 * list read from a file that files a name under another interface's table
 * can be written back (item 7), each entry then going to its own table. */
typedef union CfgIfaceData {
  CfgAsrlAttrs *asrlAttrs;
  uint32_t address;
} CfgIfaceData;

/* One resource. */
typedef struct CfgRsrcRecord {
  char name[CFG_TEXT_SIZE];  /* VISA resource name; its type picks the table */
  char alias[CFG_TEXT_SIZE]; /* alias, empty when none */
  /* "Enabled": 1 when the resource is in use; 0 when it is disabled, and
   * keeps its place in its table and its alias all the same. */
  uint32_t enabled;
  /* "Static": 1 for an entry that was configured by hand and stays as it
   * is, 0 for one the I/O layer may find again and replace. Not kept for
   * TCPIP resources: the full list reports them as 1, the TCPIP list as 0. */
  uint32_t isStatic;
  CfgIfaceData ifaceData;
  uint32_t aliasOnly; /* nonzero: the resource exists only as an alias entry */
} CfgRsrcRecord;

/* A counted array of records. An empty result is count 0, records NULL. */
typedef struct CfgRsrcList {
  uint32_t count;
  CfgRsrcRecord *records;
} CfgRsrcList;

/* The records cross the interface with a fixed layout, part of the ABI:
 * on a target with 4-byte pointers (the 32-bit DLL) and on one with 8-byte
 * pointers these sizes and offsets hold exactly. */
#if defined(__cplusplus)
#define INICONF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define INICONF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#if defined(INICONF_STATIC_ASSERT) && defined(UINTPTR_MAX)
INICONF_STATIC_ASSERT(offsetof(CfgRsrcRecord, enabled) == 256, "enabled at 256");
INICONF_STATIC_ASSERT(offsetof(CfgRsrcRecord, isStatic) == 260, "isStatic at 260");
INICONF_STATIC_ASSERT(offsetof(CfgRsrcRecord, ifaceData) == 264, "ifaceData at 264");
INICONF_STATIC_ASSERT(sizeof(CfgAsrlAttrs) == 148, "CfgAsrlAttrs is 148 bytes");
#if UINTPTR_MAX == 0xFFFFFFFFu
INICONF_STATIC_ASSERT(sizeof(CfgRsrcRecord) == 272, "CfgRsrcRecord is 272 bytes");
INICONF_STATIC_ASSERT(offsetof(CfgRsrcRecord, aliasOnly) == 268, "aliasOnly at 268");
INICONF_STATIC_ASSERT(sizeof(CfgRsrcList) == 8, "CfgRsrcList is 8 bytes");
#elif UINTPTR_MAX / 0xFFFFFFFFu == 0x100000001u
INICONF_STATIC_ASSERT(sizeof(CfgRsrcRecord) == 280, "CfgRsrcRecord is 280 bytes");
INICONF_STATIC_ASSERT(offsetof(CfgRsrcRecord, aliasOnly) == 272, "aliasOnly at 272");
INICONF_STATIC_ASSERT(sizeof(CfgRsrcList) == 16, "CfgRsrcList is 16 bytes");
#endif
#endif

/* How long cfgClose waits, in milliseconds, for the save lock that another
 * program's save holds before it gives up with CFG_ERR_SAVE. */
#define CFG_SAVE_LOCK_TIMEOUT_MS 10000

/* An open configuration. Opaque: callers hold the pointer and never look
 * inside. */
typedef struct CfgHandle CfgHandle;

/*
 * cfgOpen: a second opening entry that never opens anything.
 * `reserved` is never read. Stores NULL in *handle (when handle is not NULL)
 * and returns CFG_ERR_OPEN. Allocates nothing and touches no file.
 */
INICONF_API int32_t INICONF_CALL cfgOpen(int32_t reserved, CfgHandle **handle);

/*
 * cfgOpenIni: opens the machine's configuration file.
 * `reserved` is never read. The file's path is built afresh from the
 * framework directory and a fixed relative path. The directory is the first
 * of these that is present: the registry value "VXIPNPPATH" of
 *   HKEY_LOCAL_MACHINE\SOFTWARE\VXIPNP_Alliance\VXIPNP\CurrentVersion
 * (Windows only; on 64-bit Windows the 32-bit DLL reads the 32-bit view of
 * the registry, under WOW6432Node, and the 64-bit DLL the 64-bit view), the
 * environment variable VXIPNPPATH, and "c:/vxipnp" ("/opt/vxipnp" on POSIX
 * systems). The relative path is "/winnt/Ambrel/wrenfold.ini" on Windows
 * NT-family systems and "/win95/Ambrel/wrenfold.ini" elsewhere.
 * Returns CFG_SUCCESS with a new handle in *handle. When the file is missing
 * or unreadable, the handle holds the factory defaults and is already marked
 * modified, so closing it writes them. A file that can be read is never
 * replaced by the defaults, whatever its contents.
 * Returns CFG_ERR_OPEN with NULL in *handle when the path is longer than 127
 * characters, CFG_ERR_NO_MEMORY with NULL in *handle when memory runs out
 * (a file too large to hold is left alone), and CFG_ERR_OPEN when `handle`
 * is NULL (nothing stored then). Nothing is written on a failed open.
 */
INICONF_API int32_t INICONF_CALL cfgOpenIni(int32_t reserved, CfgHandle **handle);

/*
 * cfgClose: writes the configuration back when any item was set since the
 * open, then releases the handle, which is invalid afterwards.
 * The save takes an exclusive lock that keeps the saves of all programs
 * apart, waiting at most CFG_SAVE_LOCK_TIMEOUT_MS for it. When the file
 * changed since the open (another program saved), this handle's changes are
 * applied to the file as it is now, so that both programs' changes are kept.
 * The save replaces the file whole (a temporary file beside it is renamed
 * over it) and keeps its owner, group, mode and access control list.
 * Returns CFG_SUCCESS, or CFG_ERR_INVALID_HANDLE for NULL (nothing touched),
 * or, with the handle released all the same and the file on disk left
 * exactly as it was: CFG_ERR_SAVE when the file could not or would not be
 * written (the lock not had within its deadline, the file unreadable at the
 * open, marked read-only, reached through another user's symbolic link, no
 * room), CFG_ERR_NO_MEMORY when memory ran out.
 */
INICONF_API int32_t INICONF_CALL cfgClose(CfgHandle *handle);

/*
 * cfgSetConfigItem: sets one item; reads exactly one argument after `item`:
 *  - scalar items (1-5, 8, 14, 20, 25-28, 30): a uint32_t value, stored as is;
 *  - CFG_ITEM_BOARD (6): board number in the low 16 bits, flag in the high
 *    16 bits (any nonzero bit sets it);
 *  - CFG_ITEM_RESOURCES (7): const CfgRsrcList *, replacing the alias list
 *    and every resource table (the two TCPIP settings are kept);
 *  - CFG_ITEM_ADD_RESOURCE (9): const CfgRsrcRecord *, appended to the table
 *    of its interface, its alias to the alias list. A name that is not
 *    valid, or whose type has no table (VXI or GPIB-VXI memory access,
 *    CFG_RSRC_OTHER), gets no table entry: only its alias entry is stored,
 *    and nothing at all when the alias is empty; the set returns
 *    CFG_SUCCESS and marks the handle all the same. A get of item 7 then
 *    returns such an alias as an alias-only record with the name as given
 *    (aliasOnly 1, enabled 1, isStatic 0), and a set of item 7 with a list
 *    that holds one whose name is not valid refuses the whole list with
 *    CFG_ERR_INVALID_RSRC_NAME: drop or correct that record first.
 *  The board value of item 6 is the flag of GPIB board n: 1 when the board
 *  is in use, 0 when it is turned off (the tool's "board N on|off"); the
 *  factory defaults list boards 0 to 99 as in use.
 * Only reads the caller's memory. Returns CFG_SUCCESS and marks the handle
 * modified; or, changing nothing and leaving the mark as it was:
 * CFG_ERR_INVALID_HANDLE, CFG_ERR_INVALID_ITEM (unknown item or a get-only
 * one: 10-13), CFG_ERR_INVALID_RSRC_NAME (item 7, a record whose name is not
 * valid), CFG_ERR_INVALID_ARG (items 7 and 9: a NULL record or list, NULL
 * records with a nonzero count, an ASRL record to be written whose
 * ifaceData.asrlAttrs is NULL, a record with an alias whose alias or name
 * holds a single quote, which the alias entry could not hold; item 7
 * refuses the whole list), CFG_ERR_NO_MEMORY. A set that returns anything
 * but CFG_SUCCESS leaves the handle exactly as it was.
 */
INICONF_API int32_t INICONF_CALL cfgSetConfigItem(CfgHandle *handle, int32_t item, ...);

/*
 * cfgGetConfigItem: reads one item; reads exactly one pointer after `item`:
 *  - scalar items: uint32_t *. When the key is in the file the variable
 *    receives its value; when it is not, the variable keeps what the caller
 *    put in it (preset it with the default you want). Returns CFG_SUCCESS
 *    either way.
 *  - CFG_ITEM_BOARD: uint32_t * holding the board number in its low half;
 *    the board's flag is ORed into bit 16 (a board not in the file counts as
 *    flagged); the other bits are kept.
 *  - CFG_ITEM_RESOURCES (7, every resource then the alias-only ones) and
 *    10-13 (one interface's table): CfgRsrcList *. On CFG_SUCCESS the list
 *    holds a calloc'd array that the caller releases with cfgFreeRsrcList,
 *    or with free() where it shares the library's C runtime; ASRL
 *    records point to serial attribute blocks owned by the library, valid
 *    until the next read of item 7 or 12 (CfgIfaceData tells which records
 *    carry one). When there is nothing to return: CFG_ERR_NO_RESOURCES with
 *    count 0 and records NULL.
 * Never changes the configuration or the modified mark. Other results:
 * CFG_ERR_INVALID_HANDLE, CFG_ERR_INVALID_ITEM (unknown item or the set-only
 * item 9), CFG_ERR_INVALID_ARG (a NULL pointer; nothing stored),
 * CFG_ERR_NO_MEMORY (list items: count 0 and records NULL stored).
 */
INICONF_API int32_t INICONF_CALL cfgGetConfigItem(CfgHandle *handle, int32_t item, ...);

/*
 * cfgIsValidRsrcName: checks the syntax of a VISA resource name and tells its
 * interface: one of CfgRsrcType, CFG_RSRC_INVALID (0) for anything not
 * accepted, including NULL. Case does not matter. Purely syntactic, keeps no
 * state, needs no handle; a name longer than 255 characters is judged on its
 * first 255.
 * TCPIP names are taken more widely than the other interfaces' numbers:
 *  - a device part that starts with a letter is a device name, so
 *    "TCPIP0::10.0.0.5::inst0::INSTR", "TCPIP::scope.lab::hislip0::INSTR"
 *    and "TCPIP0::10.0.0.5::gpib0,2::INSTR" are TCPIP names, and so is
 *    "TCPIP0::host::dev::SOCKET", whose port is not a number;
 *  - the board and the port are not checked against a range
 *    ("TCPIP65536::myhost::INSTR", "TCPIP0::myhost::65536::SOCKET");
 *  - a part after INSTR or SOCKET is allowed ("TCPIP0::myhost::INSTR::x").
 * A name of no interface here whose first colon begins a "::" that at
 * least two characters follow ("USB0::0x1234::0x5678::SN::INSTR", "A::BC")
 * is CFG_RSRC_OTHER, not invalid; "A::B" and "A:B::CD" are invalid.
 */
INICONF_API uint32_t INICONF_CALL cfgIsValidRsrcName(const char *name);

/*
 * cfgFreeRsrcList: releases the record array of a list that a get of item 7
 * or 10-13 filled, with the allocator that made it, and stores count 0 and
 * records NULL in the list, so that a second call releases nothing.
 * It is for callers whose free() is not the library's: the Windows DLL's
 * arrays come from the calloc of msvcrt.dll, which neither the free() of a
 * program built against another C runtime (the UCRT or static runtime of
 * Microsoft's compilers) nor what .NET, LabVIEW or Python's ctypes offer
 * for releasing memory can release.
 * free() still releases the array where the caller shares the library's
 * runtime (a program built with MinGW, or any program on Linux).
 * A NULL list is left alone, and a list whose records are NULL releases
 * nothing. Leaves untouched the serial attribute blocks that ASRL records
 * point to, which belong to the library. Needs no handle, and may run
 * beside any other call of the library.
 * Always returns CFG_SUCCESS.
 */
INICONF_API int32_t INICONF_CALL cfgFreeRsrcList(CfgRsrcList *list);

/*
 * Function pointer types for a caller that loads the library at run time,
 * with the calling convention in them:
 *   CfgOpenIniProc openIni = (CfgOpenIniProc)GetProcAddress(dll, "cfgOpenIni");
 */
typedef int32_t(INICONF_CALL *CfgOpenProc)(int32_t reserved, CfgHandle **handle);
typedef int32_t(INICONF_CALL *CfgOpenIniProc)(int32_t reserved, CfgHandle **handle);
typedef int32_t(INICONF_CALL *CfgCloseProc)(CfgHandle *handle);
typedef int32_t(INICONF_CALL *CfgSetConfigItemProc)(CfgHandle *handle, int32_t item, ...);
typedef int32_t(INICONF_CALL *CfgGetConfigItemProc)(CfgHandle *handle, int32_t item, ...);
typedef uint32_t(INICONF_CALL *CfgIsValidRsrcNameProc)(const char *name);
typedef int32_t(INICONF_CALL *CfgFreeRsrcListProc)(CfgRsrcList *list);

#ifdef __cplusplus
}
#endif

#endif /* INICONF_H */
