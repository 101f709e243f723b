// SPDX-License-Identifier: MIT
// What the tool checks before the first save of a file that is missing.
#pragma once

#include <optional>
#include <string>

namespace admin {

// Why a save could not make the directories that `path` lacks, or none
// (also when it lacks none): the nearest directory up the path must take
// new entries from this user, and no name to be made may be longer than
// its file system takes. A save makes the directories, and the lock file
// in them, before it knows whether it can write the file; so a save that
// would fail on the way is refused before anything is made.
std::optional<std::string> newDirectoriesProblem(const std::string& path);

}  // namespace admin
