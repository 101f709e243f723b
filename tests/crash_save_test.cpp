// SPDX-License-Identifier: MIT
// A save that is killed at any moment leaves the old file or the new one,
// whole, and the next save leaves nothing else beside it but the lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/handle.h"
#include "config/tool_access.h"
#include "fake_platform.h"
#include "iniconf.h"
#include "records.h"
#include "temp_dir.h"

namespace {

using testing_support::readText;

// What a killed save's directory may hold once the next save is over.
const std::vector<std::string> kConfigAndLock = {".wrenfold.ini.lock", "wrenfold.ini"};

std::vector<CfgRsrcRecord> listOf(char version, int resources = 20000) {
  std::vector<CfgRsrcRecord> records;
  for (int i = 0; i < resources; ++i) {
    const std::string name = "GPIB" + std::to_string(i / 900 % 128) + "::" + std::to_string(i % 30 + 1) +
                             "::" + std::to_string(i / 30 % 30) + "::INSTR";
    records.push_back(testing_support::record(name, std::string(1, version) + std::to_string(i), version == 'a'));
  }
  return records;
}

bool save(const std::string& path, std::vector<CfgRsrcRecord>& records) {
  CfgHandle* handle = nullptr;
  if (config::openConfigAt(path.c_str(), &handle) != config::Status::Ok) return false;
  CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.data()};
  if (cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) return false;
  return cfgClose(handle) == CFG_SUCCESS;
}

std::vector<std::string> tempFiles(const testing_support::TempDir& dir) {
  std::vector<std::string> temps;
  for (const std::string& name : dir.list()) {
    if (name.rfind(".wrenfold.ini.tmp-", 0) == 0) temps.push_back(name);
  }
  return temps;
}

struct KillRun {
  const char* what;
  int resources;
  int kills;
};

// Kills a process that keeps saving the two versions in turn, again and
// again at random moments; after each kill the file is one of them, whole.
// One more save then leaves nothing beside it but its lock.
TEST(CrashSafeSave, AKilledSaveLeavesTheOldOrTheNewFileWholeAndTheNextSaveNothingElse) {
  const KillRun runs[] = {
      {"a large file", 20000, 40},
      // Many more kills, each more likely to fall between the temporary
      // file's naming and its rename.
      {"a small file", 200, 300},
  };
  for (const KillRun& run : runs) {
    SCOPED_TRACE(run.what);
    testing_support::TempDir dir;
    const std::string path = dir.file("wrenfold.ini");
    std::vector<CfgRsrcRecord> a = listOf('a', run.resources);
    std::vector<CfgRsrcRecord> b = listOf('b', run.resources);
    // The texts the two versions have once the file has been through a save.
    ASSERT_TRUE(save(path, a));
    ASSERT_TRUE(save(path, b));
    const std::string textB = readText(path);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(save(path, a));
    const auto oneSave = std::chrono::steady_clock::now() - start;
    const std::string textA = readText(path);
    ASSERT_NE(textA, textB);

    std::mt19937 random(20261222);
    const auto window = std::chrono::duration_cast<std::chrono::microseconds>(oneSave * 3).count();
    std::uniform_int_distribution<long> delay(0, window);
    int sawA = 0;
    int sawB = 0;
    std::size_t leftMost = 0;
    for (int kill = 0; kill < run.kills; ++kill) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Saves the two versions in turn until it is killed.
        for (bool first = true;; first = !first) {
          if (!save(path, first ? b : a)) _exit(3);
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed on its own";

      const std::string text = readText(path);
      ASSERT_TRUE(text == textA || text == textB) << "after kill " << kill << ": a mix of " << text.size() << " bytes";
      (text == textA ? sawA : sawB)++;
      // Each save sweeps what the last killed one left, so no more than
      // one is ever there.
      leftMost = std::max(leftMost, tempFiles(dir).size());
    }
    EXPECT_LE(leftMost, 1u) << "temporary files pile up";
    ASSERT_TRUE(save(path, a));
    EXPECT_EQ(dir.list(), kConfigAndLock);
    EXPECT_EQ(readText(path), textA);
    RecordProperty(std::string("killed_with_old_") + std::to_string(run.resources), sawA);
    RecordProperty(std::string("killed_with_new_") + std::to_string(run.resources), sawB);
  }
}

// Stands in for the system, but dies in the instant between the temporary
// file's naming and its rename, as a kill at that moment does.
class DyingAtTheRename : public testing_support::FakePlatform {
 public:
  bool rename(const platform::SaveTarget&, const std::string&, platform::IoError&) override {
    ::raise(SIGKILL);
    return false;
  }
};

// A save killed at that instant leaves its named temporary file, a whole
// copy of the new text with the configuration's rights; the next save,
// however soon, removes it, and so does the last one.
TEST(CrashSafeSave, TheNextSaveRemovesWhatASaveKilledBeforeItsRenameLeft) {
  testing_support::TempDir dir;
  const std::string path = dir.file("wrenfold.ini");
  std::vector<CfgRsrcRecord> a = listOf('a', 200);
  std::vector<CfgRsrcRecord> b = listOf('b', 200);
  ASSERT_TRUE(save(path, a));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string textA = readText(path);
  std::vector<std::string> left;
  for (int kill = 0; kill < 5; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DyingAtTheRename dying;
      platform::ScopedPlatform scoped(dying);
      save(path, b);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child did not reach its rename";
    EXPECT_EQ(readText(path), textA);
    // This kill's file only: the one before, seconds old at most, went.
    const std::vector<std::string> now = tempFiles(dir);
    ASSERT_EQ(now.size(), 1u) << "after kill " << kill;
    EXPECT_TRUE(left.empty() || now.front() != left.back());
    left.push_back(now.front());
  }
  const std::string leftText = readText(dir.file(left.back()));
  struct stat st {};
  ASSERT_EQ(::stat(dir.file(left.back()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(save(path, b));
  EXPECT_EQ(dir.list(), kConfigAndLock);
  EXPECT_EQ(readText(path), leftText);
}

}  // namespace
