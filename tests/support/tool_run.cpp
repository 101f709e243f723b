// SPDX-License-Identifier: MIT
#include "tool_run.h"

#include <algorithm>
#include <cstdlib>

#include "temp_dir.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace testing_support {

ToolRun runCommand(const std::string& command, const std::string& scratchDir) {
  const std::string out = scratchDir + "/out.txt";
  const std::string err = scratchDir + "/err.txt";
  std::string line = command + " >\"" + out + "\" 2>\"" + err + "\"";
#if defined(_WIN32)
  line = "\"" + line + "\"";  // cmd.exe drops the outer pair of quotes
#endif
  int status = std::system(line.c_str());
#if !defined(_WIN32)
  status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  // Windows programs write text with CRLF line ends.
  const auto lines = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  };
  return {status, lines(readText(out)), lines(readText(err))};
}

}  // namespace testing_support
