// SPDX-License-Identifier: MIT
// How the tool's tests start it: a command that was never started is
// started again, one that ran is never run twice.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using testing_support::kStartAttempts;
using testing_support::runCommandWith;
using testing_support::TempDir;
using testing_support::ToolRun;
using testing_support::writeText;

// What one start of the shell line does: the result std::system gives,
// and what the command writes to its output and error files (nothing at
// all for a null text: the files are not made).
struct Start {
  int result;
  const char* out;
  const char* err;
};

#if defined(_WIN32)
constexpr int exited(int status) { return status; }
#else
constexpr int exited(int status) { return status << 8; }  // as wait() reports an exit
#endif

TEST(ToolRun, ACommandNeverStartedIsStartedAgainAndOneThatRanIsNot) {
  constexpr int kWineCannotStart = -1;
  const struct {
    const char* what;
    std::vector<Start> starts;  // one for each start the run makes
    ToolRun expected;
  } cases[] = {
      {"ran at once", {{exited(0), "ok\n", ""}}, {0, "ok\n", ""}},
      {"ran and failed: never run again",
       {{exited(1), "", "iniconf: no such alias\n"}},
       {1, "", "iniconf: no such alias\n"}},
      {"the interpreter not started, then ran",
       {{kWineCannotStart, nullptr, nullptr}, {kWineCannotStart, nullptr, nullptr}, {exited(0), "ok\r\n", ""}},
       {0, "ok\n", ""}},
      {"Wine could not start the program, then ran",
       {{exited(1), "", "wine: ShellExecuteEx failed: File not found.\n"}, {exited(2), "", "usage\n"}},
       {2, "", "usage\n"}},
      {"never started at all", std::vector<Start>(kStartAttempts, {kWineCannotStart, nullptr, nullptr}), {-1, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Output of an earlier command, which is not this one's.
    writeText(dir.file("out.txt"), "stale\n");
    std::size_t made = 0;
    const ToolRun got = runCommandWith("tool", dir.path(), [&](const std::string&) {
      const Start& s = c.starts.at(made++);
      if (s.out != nullptr) writeText(dir.file("out.txt"), s.out);
      if (s.err != nullptr) writeText(dir.file("err.txt"), s.err);
      return s.result;
    });
    EXPECT_EQ(made, c.starts.size());
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.out, c.expected.out);
    EXPECT_EQ(got.err, c.expected.err);
  }
}

}  // namespace
