// SPDX-License-Identifier: MIT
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

// Saves the contents to the target, whose lock the caller holds and which
// was found as `facts` say under it. The text goes to a new file in the
// target's directory that no one else can open, is flushed, given exactly
// the old file's rights, and renamed over it; the directory is flushed.
// A file marked read-only is refused. Where the directory takes no new
// file for lack of permission, or the new file could not be given the old
// one's owner or group, the file is rewritten in place instead, through its
// journal (save_journal.h), which a save of a file that others may write
// makes ready for them. Returns false, with the reason in `error`, when the
// data could not be stored; the file is then as it was.
bool saveFileAtomic(platform::Platform& os, const platform::SaveTarget& target, const platform::TargetFacts& facts,
                    const ContentSource& contents, platform::IoError& error);

}  // namespace inistore
