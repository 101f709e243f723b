// SPDX-License-Identifier: MIT
// A save that is killed at any moment leaves the old file or the new one,
// whole, and no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "config/handle.h"
#include "config/tool_access.h"
#include "iniconf.h"
#include "records.h"
#include "temp_dir.h"

namespace {

using testing_support::readText;

constexpr int kResources = 20000;

std::vector<CfgRsrcRecord> listOf(char version) {
  std::vector<CfgRsrcRecord> records;
  for (int i = 0; i < kResources; ++i) {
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

void ageTempFiles(const testing_support::TempDir& dir) {
  for (const std::string& name : tempFiles(dir)) {
    std::filesystem::last_write_time(dir.file(name),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
}

TEST(CrashSafeSave, AKilledSaveLeavesTheOldOrTheNewFileWhole) {
  testing_support::TempDir dir;
  const std::string path = dir.file("wrenfold.ini");
  std::vector<CfgRsrcRecord> a = listOf('a');
  std::vector<CfgRsrcRecord> b = listOf('b');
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
  for (int kill = 0; kill < 40; ++kill) {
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
  }
  // The temporary file has no name until the instant before its rename, so
  // a killed save leaves nothing behind, but for a kill in that instant.
  EXPECT_LE(tempFiles(dir).size(), 1u) << "killed saves leave temporary files";
  // What one left is swept once it is older than any save takes.
  ageTempFiles(dir);
  ASSERT_TRUE(save(path, a));
  EXPECT_TRUE(tempFiles(dir).empty());
  EXPECT_EQ(readText(path), textA);
  RecordProperty("killed_with_old", sawA);
  RecordProperty("killed_with_new", sawB);
}

}  // namespace
