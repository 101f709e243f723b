// The configuration handle: one caller's working copy of the file.
#pragma once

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
  inistore::Document* document = nullptr;  // owned
  std::string path;                        // loaded from and saved to
  std::uint16_t modified = 0;              // 1 from the first successful set on; never cleared
  // The file exists but could not be read: the handle holds the defaults,
  // and the file is never written from it.
  bool loadRefused = false;
  std::string loadError;       // why, in the system's words
  platform::FileStamp loaded;  // the file as it was loaded; exists false when missing
  bool recording = false;      // successful sets are noted in `edits` (not the defaults)
  config::EditLog edits;
  std::unique_ptr<inistore::SaveLock> heldLock;  // held from open to close when asked for
};

namespace config {

// Opens the machine's configuration file (the path of location.h).
Status openConfig(CfgHandle** handle);

enum class OpenLock { None, Held };
// Opens the file at `path` in the same way. Not exported: the tool's way to
// work on a file of the user's choice. With OpenLock::Held the save lock is
// taken before the file is read and kept until the handle is released, so
// that a change computed from what was read cannot overwrite one that
// another program saved meanwhile; Status::SaveFailed when it cannot be had.
Status openConfigAt(const char* path, CfgHandle** handle, OpenLock lock = OpenLock::None);
// Saves the document when the handle is modified, then releases everything.
// Under the save lock: when the file changed since it was loaded, it is
// loaded again and the handle's edits are applied to it in their order, so
// that the other program's changes are kept too.
Status closeConfig(CfgHandle* handle);
// Releases everything without saving, whatever was set. Not exported: the
// tool's way to leave the file alone after a read or a failed edit.
void discardConfig(CfgHandle* handle);

}  // namespace config
