// SPDX-License-Identifier: MIT
// The copy of a configuration that a command keeps before it rewrites the
// file in a way a person may want to undo (repair).
#pragma once

#include <string>
#include <string_view>

namespace admin {

// The name of the copy: the file's own with ".bak" after it.
std::string backupPathOf(const std::string& path);

// Keeps `bytes`, the file at `path` as the command read it, as the copy
// beside it, with exactly the file's owner, group and rights, replacing an
// earlier copy whole (a new file renamed over it, never written through a
// link). Call it holding the file's save lock: the file must still hold
// `bytes`. Throws Error, with nothing changed, when the copy cannot be made
// or something other than a readable regular file has the copy's name.
// Returns the copy's path.
std::string keepBackup(const std::string& path, std::string_view bytes);

}  // namespace admin
