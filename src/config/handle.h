// The configuration handle: one caller's working copy of the file.
#pragma once

#include <cstdint>
#include <string>

#include "iniconf.h"
#include "inistore/document.h"

// The record behind the opaque CfgHandle of the public header.
struct CfgHandle {
  inistore::Document* document = nullptr;  // owned
  std::string path;                        // loaded from and saved to
  std::uint16_t modified = 0;              // 1 from the first successful set on; never cleared
};

namespace config {

// Opens the machine's configuration file (the path of location.h).
std::int32_t openConfig(CfgHandle** handle);
// Opens the file at `path` in the same way. Not exported: the tool's way to
// work on a file of the user's choice.
std::int32_t openConfigAt(const char* path, CfgHandle** handle);
// Saves the document when the handle is modified, then releases everything.
std::int32_t closeConfig(CfgHandle* handle);
// Releases everything without saving, whatever was set. Not exported: the
// tool's way to leave the file alone after a read or a failed edit.
void discardConfig(CfgHandle* handle);

}  // namespace config
