// SPDX-License-Identifier: MIT
// Running the command-line tool as a user runs it, for the tool's tests.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs `command` (the tool and its arguments, quoted as a shell needs)
// with its output and errors in files of `scratchDir`; gives the exit
// status and the text each wrote, CRLF line ends made LF. A command that
// was never started (see neverStarted) is started again, at most
// kStartAttempts times in all; one that ran is never run twice.
ToolRun runCommand(const std::string& command, const std::string& scratchDir);

inline constexpr int kStartAttempts = 3;

// Whether a run's result says the command never ran: the command
// interpreter could not be started (std::system gives -1; under Wine, on a
// loaded machine, now and then), or Wine said it could not start the
// program ("ShellExecuteEx failed") and the program wrote nothing.
bool neverStarted(int systemResult, const std::string& out, const std::string& err);

// runCommand with the call that starts the shell line given, for testing
// the retries.
ToolRun runCommandWith(const std::string& command, const std::string& scratchDir,
                       const std::function<int(const std::string& line)>& system);

}  // namespace testing_support
