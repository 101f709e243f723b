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

// Writes the contents to a new file beside `path`, flushes it to disk and renames
// it over `path`, which keeps its access rights. Missing directories are
// made first. Where the directory cannot take a new file but `path` exists,
// `path` is rewritten in place instead, which keeps the changes at the cost
// of atomicity. Returns false when the data could not be stored; the file
// that was there is then untouched (or, after a failed rewrite in place,
// possibly cut short).
bool saveFileAtomic(platform::Platform& os, const std::string& path, const ContentSource& contents);

}  // namespace inistore
