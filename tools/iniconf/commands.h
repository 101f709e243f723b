// SPDX-License-Identifier: MIT
// The tool's commands over the operations of src/admin: each takes what
// its arguments give, calls them and prints. Each returns the exit status
// or throws admin::Error; none writes the file unless it succeeds in full.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "admin/resource_edits.h"
#include "admin/session.h"

namespace tool {

// Which file: --file, and --create for a --file that is missing.
using Globals = admin::Target;

// How show and list print: JSON for scripts, or tables with or without
// their row of column names.
struct Output {
  bool json = false;      // --json
  bool noHeader = false;  // --no-header
};

using admin::AddOptions;
using admin::EditOptions;
using admin::SerialOptions;

// With `dryRun`, the commands that write plan their change as they do,
// print what it would change in the file ("no changes" for nothing) and
// write nothing, not even a lock file.
// With `json`, the commands below that take it print one JSON object (the
// shapes the manual's JSON OUTPUT section gives) instead of text; the exit
// status is the same either way.

int runPath(const Globals& globals, bool json = false);
int runShow(const Globals& globals, const Output& output);
int runGetList();
int runGet(const Globals& globals, const std::string& setting, bool json = false);
int runSet(const Globals& globals, const std::string& setting, const std::string& value, bool dryRun = false);
int runBoard(const Globals& globals, const std::string& board, const std::optional<std::string>& state,
             bool dryRun = false);
int runList(const Globals& globals, const std::string& which, const Output& output);
// The names (or, with `aliases`, the aliases) of one table, one a line.
int runListNames(const Globals& globals, const std::string& which, bool aliases);
int runAdd(const Globals& globals, const AddOptions& options, bool dryRun = false);
int runRemove(const Globals& globals, const std::string& name, bool dryRun = false);
int runAlias(const Globals& globals, const std::string& name, const std::string& alias, bool force,
             bool dryRun = false);
int runUnalias(const Globals& globals, const std::string& alias, bool dryRun = false);
int runCheck(const std::vector<std::string>& names, bool json = false);
int runResolve(const Globals& globals, const std::string& alias, bool json = false);
int runEdit(const Globals& globals, const EditOptions& options, bool dryRun = false);
int runExport(const Globals& globals);
int runImport(const Globals& globals, const std::string& source, bool dryRun, bool json = false);
int runDiff(const std::string& a, const std::string& b, bool json = false);

}  // namespace tool
