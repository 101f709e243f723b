// SPDX-License-Identifier: MIT
// Running the command-line tool as a user runs it, for the tool's tests.
#pragma once

#include <string>

namespace testing_support {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs `command` (the tool and its arguments, quoted as a shell needs)
// with its output and errors in files of `scratchDir`; gives the exit
// status and the text each wrote, CRLF line ends made LF.
ToolRun runCommand(const std::string& command, const std::string& scratchDir);

}  // namespace testing_support
