// SPDX-License-Identifier: MIT
// The tool's side of an open configuration: the operations' session
// (src/admin), its failures, and the notice a read prints.
#pragma once

#include <string>

#include "admin/error.h"
#include "admin/session.h"
#include "commands.h"

namespace tool {

using admin::Access;
using admin::ConfigLocation;
using admin::FileChanged;
using admin::kPlanAttempts;
using admin::machineLocation;
using admin::replanned;
using admin::Resource;
using admin::Session;

// A failure of the tool's own (its arguments): one line, and the exit
// status, 2 for a usage error.
struct ToolError : admin::Error {
  explicit ToolError(const std::string& message, int status = 1)
      : admin::Error(message, status == 2 ? admin::ErrorKind::BadValue : admin::ErrorKind::Failed) {}
};

// The exit status of a failure: 2 for a value the command does not take,
// 1 for everything else.
inline int exitStatusOf(const admin::Error& e) { return e.kind == admin::ErrorKind::BadValue ? 2 : 1; }

// A session that only reads, telling on stderr when it shows defaults (a
// missing file, or one that cannot be read).
class ReadSession : public Session {
 public:
  explicit ReadSession(const Globals& globals);
};

}  // namespace tool
