// Programs that change the configuration at the same time all keep their
// changes: each save takes the save lock and, when the file changed since
// its handle loaded it, applies its edits to the file as it is now.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "iniconf.h"
#include "records.h"
#include "temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace {

constexpr int kEditors = 20;
constexpr int kRounds = 3;

// Starts the programs at once and gives their exit statuses.
std::vector<int> runAtOnce(const std::vector<std::vector<std::string>>& commands) {
  std::vector<int> statuses;
#if defined(_WIN32)
  std::vector<PROCESS_INFORMATION> started;
  for (const auto& command : commands) {
    std::string line;
    for (const std::string& arg : command) line += "\"" + arg + "\" ";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      ADD_FAILURE() << "could not start " << line;
      continue;
    }
    started.push_back(process);
  }
  for (PROCESS_INFORMATION& process : started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    statuses.push_back(static_cast<int>(code));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
#else
  std::vector<pid_t> started;
  for (const auto& command : commands) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "could not start " << command[0];
      continue;
    }
    started.push_back(pid);
  }
  for (const pid_t pid : started) {
    int status = 0;
    waitpid(pid, &status, 0);
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
  }
#endif
  return statuses;
}

std::string resourceName(int round, int editor) {
  return "GPIB" + std::to_string(round) + "::" + std::to_string(editor + 1) + "::INSTR";
}
int boardOf(int round, int editor) { return round * kEditors + editor; }

TEST(ConcurrentEditors, TwentyProgramsAtOnceKeepEveryChange) {
  testing_support::TempDir dir;
  // Every program finds the configuration through the environment.
#if defined(_WIN32)
  _putenv_s("VXIPNPPATH", dir.path().c_str());
#else
  ::setenv("VXIPNPPATH", dir.path().c_str(), 1);
#endif
  // The file starts with the defaults, every board flagged.
  CfgHandle* handle = nullptr;
  ASSERT_EQ(cfgOpenIni(0, &handle), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);

  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> commands;
    for (int editor = 0; editor < kEditors; ++editor) {
      commands.push_back({INICONF_EDITOR, "add", resourceName(round, editor), "-", "board",
                          std::to_string(boardOf(round, editor)), "0"});
    }
    for (const int status : runAtOnce(commands)) EXPECT_EQ(status, 0);
  }

  ASSERT_EQ(cfgOpenIni(0, &handle), CFG_SUCCESS);
  std::set<std::string> names;
  for (const CfgRsrcRecord& r : testing_support::getList(handle, CFG_ITEM_GPIB_RESOURCES).records) names.insert(r.name);
  for (int round = 0; round < kRounds; ++round) {
    for (int editor = 0; editor < kEditors; ++editor) {
      EXPECT_EQ(names.count(resourceName(round, editor)), 1u) << resourceName(round, editor);
      std::uint32_t board = static_cast<std::uint32_t>(boardOf(round, editor));
      EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_BOARD, &board), CFG_SUCCESS);
      EXPECT_EQ(board >> 16, 0u) << "board " << boardOf(round, editor) << " is still flagged";
    }
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kEditors * kRounds));
  // Boards no program touched keep their default.
  std::uint32_t untouched = kEditors * kRounds;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_BOARD, &untouched), CFG_SUCCESS);
  EXPECT_EQ(untouched >> 16, 1u);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
}

}  // namespace
