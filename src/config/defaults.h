// SPDX-License-Identifier: MIT
// The factory defaults that a handle whose file could not be loaded starts with.
#pragma once

struct CfgHandle;
namespace inistore {
class Document;
}

namespace config {

// The GPIB boards whose flags the defaults write: Board0 to Board99.
inline constexpr unsigned kDefaultBoards = 100;

// Sets the default items one by one through the item setter, so the handle
// ends up marked modified and writes them on close.
void cfgWriteDefaults(CfgHandle* handle);
// The same defaults, written into a document through the same item setter
// (a save that finds the file gone since the handle loaded it).
void writeDefaultsInto(inistore::Document& doc);

}  // namespace config
