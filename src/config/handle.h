// SPDX-License-Identifier: MIT
// The configuration handle: one caller's working copy of the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "config/edit_log.h"
#include "config/status.h"
#include "iniconf.h"
#include "inistore/document.h"
#include "inistore/save_lock.h"
#include "platform/platform.h"

// The record behind the opaque CfgHandle of the public header.
struct CfgHandle {
  std::unique_ptr<inistore::Document> document;
  std::string path;            // loaded from and saved to
  std::uint16_t modified = 0;  // 1 from the first successful set on; never cleared
  // The file as it was loaded: read (the document knows its bytes),
  // missing, or there but unreadable. An unreadable file is never written
  // from this handle, which holds the defaults.
  platform::ReadResult loaded = platform::ReadResult::Missing;
  platform::IoError loadError;  // why the file could not be read
  platform::IoError saveError;  // why the save of the close failed
  bool recording = false;       // successful sets are noted in `edits` (not the defaults)
  bool listRead = false;        // the full list was read (item 7) since the open
  config::EditLog edits;
  std::unique_ptr<inistore::SaveLock> heldLock;  // held from open to close when asked for
};

namespace config {

// How long a save waits for another program's save to end.
inline constexpr std::chrono::milliseconds kSaveLockTimeout{CFG_SAVE_LOCK_TIMEOUT_MS};

// Opens the machine's configuration file (the path of location.h).
Status openConfig(CfgHandle** handle);
// Saves the document when the handle is modified, then releases everything.
// Under the save lock: when the file's bytes are not those the handle
// loaded, it is loaded again and the handle's edits are applied to it
// (replay.h), so that the other program's changes are kept too. When
// `why` is given, it receives the reason of a failed save.
Status closeConfig(CfgHandle* handle, platform::IoError* why);

}  // namespace config
