// SPDX-License-Identifier: MIT
// The commands that check and mend the file itself, line by line: lint and
// repair.
#pragma once

#include "commands.h"

namespace tool {

// Every problem of the file with its line: 0 clean, 1 something found, 2
// the file cannot be read.
int runLint(const Globals& globals, bool json);
// Mends what lint reports as errors: planned without the save lock, saved
// under it on the bytes planned on, with the old file kept as FILE.bak
// first when `backup`; with `dryRun` only says what it would do. With
// `json`, says it as {"file", "changes": [{"line", "what"}], "written",
// "backup"}.
int runRepair(const Globals& globals, bool dryRun, bool backup, bool json = false);

}  // namespace tool
