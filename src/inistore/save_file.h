// Saving a file so that it is replaced whole or not at all.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace inistore {

// Produces a file's contents: calls `write` with each piece in order and
// returns false as soon as `write` does.
using ContentSource = std::function<bool(const std::function<bool(std::string_view)>& write)>;

// Makes the directories that lead to `target`, as far as they are missing.
// False when one cannot be made.
bool makeParentDirectories(platform::Platform& os, const std::string& target);

// Saves the contents to `target`, a regular file or nothing (see
// Platform::saveTarget): written to a private new file beside it, flushed to
// disk, given the old file's metadata through its descriptor and renamed
// over it. Missing directories are made first. Where the directory takes no
// new file but the file is writable, it is rewritten in place instead: room
// for the new text is reserved first, so that a full disk leaves it as it
// was; a failure after that can leave it damaged, and a crash in the middle
// of the rewrite too. Returns false when the data could not be stored; the
// file is then as it was except after a failed rewrite in place.
bool saveFileAtomic(platform::Platform& os, const std::string& target, const ContentSource& contents);

}  // namespace inistore
