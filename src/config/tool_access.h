// What the iniconf tool and the Python package's extension may do beyond
// the six exported functions: open a file of the user's choice, hold the
// save lock from the read to the save, leave a file alone after a read, try
// changes on a copy, and learn what the library knows of why a load or a
// save failed. Nothing else of the library's inside is theirs to use.
#pragma once

#include <cstdint>
#include <string>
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
// directory; false when the path would be too long.
bool machinePath(std::string& path, PathSource& from);

// Whether anything is at `path` (a --file that a command would create).
bool pathExists(const std::string& path);

// The interface types that have a table, in the order the full list reads
// them.
std::vector<std::uint32_t> tableOrder();

// A handle holding what `handle` holds now, to try changes on (a dry run)
// and then discard: it is never saved, whatever is set on it.
Status trialCopyOf(const CfgHandle* handle, CfgHandle** copy);

// cfgClose, with the reason of a failed save in `why` when given.
Status closeConfig(CfgHandle* handle, platform::IoError* why);

}  // namespace config
