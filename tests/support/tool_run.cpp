// SPDX-License-Identifier: MIT
#include "tool_run.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "temp_dir.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace testing_support {

bool neverStarted(int systemResult, const std::string& out, const std::string& err) {
  if (systemResult == -1) return true;
  return out.empty() && err.find("ShellExecuteEx failed") != std::string::npos;
}

ToolRun runCommandWith(const std::string& command, const std::string& scratchDir,
                       const std::function<int(const std::string& line)>& system) {
  const std::string out = scratchDir + "/out.txt";
  const std::string err = scratchDir + "/err.txt";
  std::string line = command + " >\"" + out + "\" 2>\"" + err + "\"";
#if defined(_WIN32)
  line = "\"" + line + "\"";  // cmd.exe drops the outer pair of quotes
#endif
  // Windows programs write text with CRLF line ends.
  const auto lines = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  };
  ToolRun run{};
  for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
    // What an earlier command wrote is not this one's output.
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    std::filesystem::remove(err, ignored);
    const int result = system(line);
    const std::string outText = readText(out);  // empty when the command made no file
    const std::string errText = readText(err);
    int status = result;
#if !defined(_WIN32)
    if (result != -1) status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
#endif
    run = {status, lines(outText), lines(errText)};
    if (!neverStarted(result, outText, errText)) break;
  }
  return run;
}

ToolRun runCommand(const std::string& command, const std::string& scratchDir) {
  return runCommandWith(command, scratchDir, [](const std::string& line) { return std::system(line.c_str()); });
}

}  // namespace testing_support
