// SPDX-License-Identifier: MIT
// Programs that change the configuration at the same time all keep their
// changes: each save takes the save lock and, when the file's bytes changed
// since its handle loaded it, applies its edits to the file as it is now,
// a full list as what that program changed in it. Each scenario counts
// exactly which changes are in the file, read apart from the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "config/location.h"
#include "ini_lines.h"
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
    // Under load Wine now and then fails to make a process at all; that is
    // no editor's doing, so the start is tried a few times before it fails.
    bool made = false;
    for (int attempt = 1; attempt <= 5 && !made; ++attempt) {
      made = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
      if (!made) Sleep(100 * attempt);
    }
    if (!made) {
      ADD_FAILURE() << "could not start " << line << " (error " << GetLastError() << ")";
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

class ConcurrentEditors : public ::testing::Test {
 protected:
  ConcurrentEditors() {
    // Every program finds the configuration through the environment.
#if defined(_WIN32)
    _putenv_s("VXIPNPPATH", dir_.path().c_str());
#else
    ::setenv("VXIPNPPATH", dir_.path().c_str(), 1);
#endif
  }
  // Where the programs find the file: "winnt" or "win95" as the system says.
  std::string path() const {
    char built[config::kPathBufferSize] = {};
    EXPECT_EQ(config::cfgBuildConfigPath(built), 0);
    return built;
  }
  std::string text() const { return testing_support::readText(path()); }
  // The values of the keys of one section that start with `prefix`, in file
  // order, duplicates included.
  std::vector<std::string> values(const std::string& section, const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& entry : testing_support::entriesIn(text(), section)) {
      if (entry.rfind(prefix, 0) == 0) out.push_back(entry.substr(entry.find('=') + 1));
    }
    return out;
  }
  std::string entry(const std::string& section, const std::string& key) const {
    for (const std::string& e : testing_support::entriesIn(text(), section)) {
      if (e.rfind(key + "=", 0) == 0) return e.substr(key.size() + 1);
    }
    return "(absent)";
  }
  static std::vector<std::string> editor(std::vector<std::string> ops) {
    ops.insert(ops.begin(), INICONF_EDITOR);
    return ops;
  }
  testing_support::TempDir dir_;
};

TEST_F(ConcurrentEditors, TwentyProgramsAtOnceKeepEveryChange) {
  // The file starts with the defaults, every board flagged.
  CfgHandle* handle = nullptr;
  ASSERT_EQ(cfgOpenIni(0, &handle), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);

  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> commands;
    for (int e = 0; e < kEditors; ++e) {
      commands.push_back(editor({"add", resourceName(round, e), "-", "board", std::to_string(boardOf(round, e)), "0"}));
    }
    for (const int status : runAtOnce(commands)) EXPECT_EQ(status, 0);
  }

  const std::vector<std::string> tables = values("GPIB-RSRC-ALIAS", "Name");
  const std::set<std::string> unique(tables.begin(), tables.end());
  EXPECT_EQ(tables.size(), unique.size()) << "an entry written twice";
  for (int round = 0; round < kRounds; ++round) {
    for (int e = 0; e < kEditors; ++e) {
      EXPECT_EQ(unique.count(resourceName(round, e)), 1u) << resourceName(round, e);
      // A flag change keeps the file's size: only its bytes tell.
      EXPECT_EQ(entry("GPIB-CONFIG", "Board" + std::to_string(boardOf(round, e))), "0");
    }
  }
  EXPECT_EQ(tables.size(), static_cast<std::size_t>(kEditors * kRounds));
  // Boards no program touched keep their default.
  EXPECT_EQ(entry("GPIB-CONFIG", "Board" + std::to_string(kEditors * kRounds)), "1");
}

// A file of five GPIB resources, each with an alias.
std::string fiveResources() {
  std::string text = "[GPIB-RSRC-ALIAS]\nNumOfResources=5\n";
  std::string aliases = "[ALIASES]\nNumAliases=5\n";
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    text += "Name" + n + "=GPIB0::" + std::to_string(i + 1) + "::INSTR\nEnabled" + n + "=1\nStatic" + n + "=0\n";
    aliases += "Alias" + n + "='r" + n + "','GPIB0::" + std::to_string(i + 1) + "::INSTR'\n";
  }
  return text + aliases;
}

TEST_F(ConcurrentEditors, ProgramsThatWriteBackTheListTheyReadLoseNoOneElsesAdds) {
  testing_support::writeText(path(), fiveResources());
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < 10; ++i) commands.push_back(editor({"read", "wait", "20", "write"}));
  for (int i = 0; i < 30; ++i) commands.push_back(editor({"add", "GPIB1::" + std::to_string(i + 1) + "::INSTR", "-"}));
  for (const int status : runAtOnce(commands)) EXPECT_EQ(status, 0);
  const std::vector<std::string> tables = values("GPIB-RSRC-ALIAS", "Name");
  const std::multiset<std::string> counted(tables.begin(), tables.end());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(counted.count("GPIB0::" + std::to_string(i + 1) + "::INSTR"), 1u) << i;
  for (int i = 0; i < 30; ++i) EXPECT_EQ(counted.count("GPIB1::" + std::to_string(i + 1) + "::INSTR"), 1u) << i;
  EXPECT_EQ(tables.size(), 35u);
  EXPECT_EQ(entry("ALIASES", "NumAliases"), "5");
}

TEST_F(ConcurrentEditors, ProgramsMovingOneAliasAtOnceLeaveItToOneResource) {
  // Each program moves dmm to a resource of its own; whichever saves last,
  // the alias list names one resource for it, and no other alias.
  const std::vector<std::string> places = {"GPIB0::2::INSTR", "GPIB0::3::INSTR", "VXI0::MEMACC", "GPIB0::4::INSTR"};
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    testing_support::writeText(path(), fiveResources());
    std::vector<std::vector<std::string>> commands;
    for (const std::string& place : places)
      commands.push_back(editor({"read", "wait", "50", "alias", place, "r0", "write"}));
    for (const int status : runAtOnce(commands)) EXPECT_EQ(status, 0);
    std::vector<std::string> holders;
    for (const std::string& entry : values("ALIASES", "Alias")) {
      if (entry.rfind("'r0',", 0) == 0) holders.push_back(entry);
    }
    ASSERT_EQ(holders.size(), 1u) << text();
    EXPECT_NE(std::find_if(places.begin(), places.end(),
                           [&](const std::string& p) { return holders[0] == "'r0','" + p + "'"; }),
              places.end())
        << holders[0];
  }
}

struct Scenario {
  const char* what;
  std::vector<std::string> slow;   // opens at once, saves last
  std::vector<std::string> quick;  // opens at once, saves first
  std::vector<std::string> names;  // the GPIB table afterwards
  std::vector<std::string> enabled;
};

TEST_F(ConcurrentEditors, AStaleListAppliesOnlyWhatItsProgramChanged) {
  const std::string x = "GPIB0::1::INSTR";
  const std::string y = "GPIB0::2::INSTR";
  const std::string z = "GPIB0::3::INSTR";
  const std::vector<Scenario> scenarios = {
      {"a resource removed meanwhile stays removed",
       {"read", "wait", "400", "drop", y, "write"},
       {"read", "drop", x, "write"},
       {z},
       {"1"}},
      {"an add meanwhile survives",
       {"read", "wait", "400", "enable", x, "0", "write"},
       {"add", "GPIB0::9::INSTR", "-"},
       {x, y, z, "GPIB0::9::INSTR"},
       {"0", "1", "1", "1"}},
      {"where both change one resource the later save wins",
       {"read", "wait", "400", "enable", x, "5", "write"},
       {"read", "enable", x, "0", "enable", y, "0", "write"},
       {x, y, z},
       {"5", "0", "1"}},
      {"a list written back unchanged changes nothing",
       {"read", "wait", "400", "write"},
       {"read", "drop", z, "write"},
       {x, y},
       {"1", "1"}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    testing_support::writeText(path(), "[GPIB-RSRC-ALIAS]\nNumOfResources=3\nName0=" + x +
                                           "\nEnabled0=1\nStatic0=0\nName1=" + y +
                                           "\nEnabled1=1\nStatic1=0\nName2=" + z + "\nEnabled2=1\nStatic2=0\n");
    for (const int status : runAtOnce({editor(s.slow), editor(s.quick)})) EXPECT_EQ(status, 0);
    EXPECT_EQ(values("GPIB-RSRC-ALIAS", "Name"), s.names);
    EXPECT_EQ(values("GPIB-RSRC-ALIAS", "Enabled"), s.enabled);
  }
}

}  // namespace
