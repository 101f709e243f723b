// SPDX-License-Identifier: MIT
// `iniconf share`: sets up a configuration for a group of writers so that
// every one of them saves by rename, never in place.
#pragma once

#include <string>

#include "commands.h"

namespace tool {

// Under the save lock: the configuration's directory gets the group, write
// for it and its set-group-id bit (so that every file made there is the
// group's); the configuration gets the group and, for it, the owner's read
// and write; the lock and the journal beside it get the group, with the
// rights their makers give them (the lock: read and write for the writers
// only; the journal: the configuration's read and write). POSIX systems
// only; refused, with nothing changed, where the user may not give every
// one of them that group, and for a directory everyone may write. With
// `dryRun`, makes the same checks without the lock (whose file it would
// make) and says what it would give, changing nothing.
int runShare(const Globals& globals, const std::string& group, bool dryRun = false);

}  // namespace tool
