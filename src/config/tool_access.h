// SPDX-License-Identifier: MIT
// What the iniconf tool and the Python package's extension may do beyond
// the seven exported functions: open a file of the user's choice, hold the
// save lock from the read to the save, leave a file alone after a read, try
// changes on a copy, learn what the library knows of why a load or a save
// failed, check a file by the library's own reading of it, and save a text
// that mends one. Nothing else of the library's inside is theirs to use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/defaults.h"
#include "config/location.h"
#include "config/status.h"
#include "iniconf.h"
#include "platform/platform.h"

namespace config {

enum class OpenLock { None, Held };
// Opens the file at `path` as cfgOpenIni opens the machine's. With
// OpenLock::Held the save lock is taken before the file is read and kept
// until the handle is released, so that a change computed from what was
// read cannot overwrite one that another program saved meanwhile;
// Status::SaveFailed, with the reason in `why` when given, when it cannot
// be had within the lock's deadline.
Status openConfigAt(const char* path, CfgHandle** handle, OpenLock lock = OpenLock::None,
                    platform::IoError* why = nullptr);
// Releases everything without saving, whatever was set.
void discardConfig(CfgHandle* handle);

// How the open found the file.
struct LoadState {
  bool existed = false;  // there was a file (read, or there and unreadable)
  bool refused = false;  // there, but it could not be read: it is never written
  std::string reason;    // then, the system's words
};
LoadState loadStateOf(const CfgHandle* handle);

// The numbers of the GPIB boards whose flags the file holds, in increasing
// order, each once. The defaults list kDefaultBoards of them.
std::vector<std::uint32_t> boardsHeld(const CfgHandle* handle);
inline constexpr unsigned kDefaultBoardCount = kDefaultBoards;

// Where the machine's configuration is, and which source named its
// directory; false when the path would be too long. *ignoredRegistryType,
// when given, names the type of a registry value that counts as absent for
// not being a string.
bool machinePath(std::string& path, PathSource& from, std::string* ignoredRegistryType = nullptr);

// Whether anything is at `path` (a --file that a command would create).
bool pathExists(const std::string& path);

// The interface types that have a table, in the order the full list reads
// them.
std::vector<std::uint32_t> tableOrder();

// How many records of the full list (item 7) each table gives, in the order
// of tableOrder(): the full list holds each table's entries in turn, then
// the alias-only records, and a record's name does not tell which table it
// was read from. Reads the tables as list reads do, so the serial blocks of
// records read before hold this read's values afterwards.
std::vector<std::uint32_t> tableSizes(const CfgHandle* handle);

// The full list (item 7) as a list read gives it, each record with its own
// copy of its serial settings and the table it was read from
// (CFG_RSRC_INVALID for an alias-only record). The settings are read into
// blocks of this read's own, so a number the file lacks reads as 0 rather
// than as what an earlier read left in the library's blocks, and no
// caller's records change. In a record, ifaceData holds the GPIB-VXI
// address only. Throws std::bad_alloc.
struct ListedRecord {
  CfgRsrcRecord record{};
  CfgAsrlAttrs serial{};  // a serial name's settings; zero for others
  std::uint32_t table = CFG_RSRC_INVALID;
};
std::vector<ListedRecord> readFullList(const CfgHandle* handle);

// Whether closing the handle would write anything: it was set, and what it
// would write differs from the bytes it loaded (or there was no file).
bool documentChanged(const CfgHandle* handle);

// Takes the save lock of a handle opened without it, to hold until the
// handle is released: for a command that decided its change before any
// lock file or directory was made. `unchanged` tells whether the file is
// still as the handle found it.
Status holdSaveLock(CfgHandle* handle, bool& unchanged, platform::IoError* why);

// The file the held save lock keeps, as the lock resolved it once (its
// directory open, its name there): what a command that changes the
// file's rights must work through rather than resolve the path again.
// nullptr when the handle holds no lock.
const platform::SaveTarget* heldSaveTarget(const CfgHandle* handle);

// A handle holding what `handle` holds now, to try changes on (a dry run)
// and then discard: it is never saved, whatever is set on it.
Status trialCopyOf(const CfgHandle* handle, CfgHandle** copy);

// cfgClose, with the reason of a failed save in `why` when given.
Status closeConfig(CfgHandle* handle, platform::IoError* why);

// What the library reads of a file, for checking one that a person edited:
// the sections it knows and the keys it reads in each.
enum class KeyRole : std::uint8_t {
  Setting,     // a scalar item's key
  Board,       // a GPIB board's flag, by its number
  Count,       // the number of entries of a table or of the alias list
  EntryName,   // a table entry's resource name
  EntryField,  // a table entry's other keys
  AliasEntry,  // an alias entry, 'alias','resource name'
};
struct KnownKey {
  const char* name;  // the key, or the prefix of a numbered key
  KeyRole role;
  bool numbered;                                       // the prefix followed by an index, as "%d" writes it
  bool number;                                         // read as an unsigned 32-bit number
  std::uint32_t CfgAsrlAttrs::*serialField = nullptr;  // the serial setting it holds
};
struct KnownSection {
  const char* name;
  std::uint32_t tableType = 0;  // a resource table: the interface type of its entries
  std::vector<KnownKey> keys;   // none for the tables whose entries nothing reads
};
std::vector<KnownSection> knownSections();

// A stored text as the library reads it as a number; false when it reads
// as absent.
bool readsAsNumber(std::string_view text, std::uint32_t& value);
// A key split into a prefix and an index as the readers split numbered
// keys; false when it does not end in an index as "%d" writes it.
bool splitIndexedKey(std::string_view key, std::string_view& prefix, std::uint32_t& index);
// The alias and the resource name that a list read takes from an alias
// entry's text, and the text the writer makes of them.
struct AliasParts {
  std::string alias;
  std::string rsrcName;
};
AliasParts readAliasEntry(std::string_view text);
std::string aliasEntryOf(std::string_view alias, std::string_view rsrcName);

// The bytes the open read, while nothing was set since.
std::string_view loadedText(const CfgHandle* handle);
// Makes `text` the handle's document, as an edit that the close saves.
// Only for a handle opened with the lock held and a file that was read, so
// that the save finds the file as it was loaded; false otherwise, or when
// memory runs out.
bool replaceText(CfgHandle* handle, std::string text);

}  // namespace config
