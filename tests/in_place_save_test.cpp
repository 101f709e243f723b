// SPDX-License-Identifier: MIT
// The rewrite in place, for a writer whom the directory takes no new file
// from: a failure at any of its file calls gives a status that agrees with
// the file byte for byte (0 and the new text, or -6 and the old), and a
// kill at any moment leaves what a reader of the library reads, and what
// the next saver leaves, the old text or the new one whole.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/handle.h"
#include "config/tool_access.h"
#include "config_fixture.h"
#include "inistore/save_journal.h"
#include "inistore/save_lock.h"
#include "records.h"

namespace {

using testing_support::ConfigTest;
using testing_support::FileFault;
using testing_support::readText;

std::vector<CfgRsrcRecord> listOf(char version, int count) {
  std::vector<CfgRsrcRecord> records;
  for (int i = 0; i < count; ++i) {
    const std::string name = "GPIB" + std::to_string(i / 900 % 128) + "::" + std::to_string(i % 30 + 1) +
                             "::" + std::to_string(i / 30 % 30) + "::INSTR";
    records.push_back(testing_support::record(name, std::string(1, version) + std::to_string(i), version == 'a'));
  }
  return records;
}

// Opens the file, sets the list, and closes: the close's status.
std::int32_t saveList(const std::string& path, std::vector<CfgRsrcRecord> records) {
  CfgHandle* handle = nullptr;
  if (config::openConfigAt(path.c_str(), &handle) != config::Status::Ok) return -100;
  CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.data()};
  if (cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS) {
    config::discardConfig(handle);
    return -101;
  }
  return cfgClose(handle);
}

// The bytes a reader of the library gets.
std::string libraryRead(const std::string& path) {
  CfgHandle* handle = nullptr;
  if (config::openConfigAt(path.c_str(), &handle) != config::Status::Ok) return "(open failed)";
  std::string text(config::loadedText(handle));
  config::discardConfig(handle);
  return text;
}

// Takes the save lock and lets it go again, as the next saver's start does.
bool takeTheLock(const std::string& path) {
  inistore::SaveLock lock;
  platform::IoError error;
  return lock.acquire(path, std::chrono::seconds(10), error);
}

class InPlaceSave : public ConfigTest {
 protected:
  void SetUp() override { std::filesystem::create_directories(std::filesystem::path(configPath()).parent_path()); }

  // The two versions' texts, as saves make them; the file then holds `from`.
  void makeTexts(int fromCount, int toCount) {
    ASSERT_EQ(saveList(configPath(), listOf('b', toCount)), CFG_SUCCESS);
    newText_ = configText();
    ASSERT_EQ(saveList(configPath(), listOf('a', fromCount)), CFG_SUCCESS);
    oldText_ = configText();
    ASSERT_NE(oldText_, newText_);
  }

  std::string oldText_;
  std::string newText_;
};

TEST_F(InPlaceSave, AFailureAtAnyFileCallLeavesTheFileAsTheStatusSays) {
  const struct {
    const char* what;
    int fromCount;
    int toCount;
  } sizes[] = {{"shrinks", 300, 120}, {"grows", 120, 300}};
  const struct {
    int code;
    const char* reason;
  } errors[] = {{5, "Input/output error"}, {28, "No space left on device"}, {122, "Disk quota exceeded"}};
  for (const auto& size : sizes) {
    for (const auto& error : errors) {
      platform_.fault = FileFault::None;
      platform_.failCall = 0;
      makeTexts(size.fromCount, size.toCount);
      int failed = 0;
      int saved = 0;
      // Each call of the save in turn, until a save makes fewer calls than
      // the one that was to fail.
      for (int call = 1;; ++call) {
        SCOPED_TRACE(std::string(size.what) + ", " + error.reason + ", call " + std::to_string(call));
        platform_.fault = FileFault::None;
        platform_.failCall = 0;
        ASSERT_EQ(saveList(configPath(), listOf('a', size.fromCount)), CFG_SUCCESS);
        ASSERT_TRUE(configText() == oldText_);
        CfgHandle* handle = nullptr;
        ASSERT_EQ(config::openConfigAt(configPath().c_str(), &handle), config::Status::Ok);
        std::vector<CfgRsrcRecord> records = listOf('b', size.toCount);
        CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.data()};
        ASSERT_EQ(cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list), CFG_SUCCESS);
        // The directory takes no new file: the save goes in place.
        platform_.fault = FileFault::CreateTemp;
        platform_.calls = 0;
        platform_.failCall = call;
        platform_.failCode = error.code;
        platform_.failReason = error.reason;
        const std::int32_t status = cfgClose(handle);
        const bool reached = platform_.calls >= call;
        platform_.failCall = 0;
        const std::string text = configText();
        if (status == CFG_SUCCESS) {
          EXPECT_TRUE(text == newText_) << "0, but the file is not the new text";
          ++saved;
        } else {
          EXPECT_EQ(status, CFG_ERR_SAVE);
          EXPECT_TRUE(text == oldText_) << "-6, but the file is not as it was";
          ++failed;
        }
        // Readers of the library, and the next saver, find the same.
        EXPECT_TRUE(libraryRead(configPath()) == text);
        ASSERT_TRUE(takeTheLock(configPath()));
        EXPECT_TRUE(configText() == text);
        if (!reached) break;
      }
      EXPECT_GT(failed, 0);
      EXPECT_GT(saved, 0);
    }
  }
}

// The journal a rewrite in place that was killed leaves: its header in
// `state`, for the rewrite from `from` to `to`.
std::string journalLeft(inistore::JournalState state, const std::string& to, const std::string& from) {
  inistore::JournalHeader header;
  header.sequence = 3;
  header.state = state;
  header.newLength = to.size();
  header.newSum = inistore::journalChecksum(to);
  header.oldLength = from.size();
  header.oldSum = inistore::journalChecksum(from);
  return inistore::encodeJournalHeader(header) + to + from;
}

// The file while a rewrite from `from` to `to` has written `count` bytes,
// with room reserved for the longer of the two.
std::string writtenPart(const std::string& to, const std::string& from, std::size_t count) {
  std::string file = to.substr(0, count) + (count < from.size() ? from.substr(count) : std::string());
  file.resize(std::max(from.size(), to.size()), '\0');
  return file;
}

TEST_F(InPlaceSave, AFileMendedByHandAfterAKilledRewriteIsTheFileThatCounts) {
  // What a killed rewrite left is finished only while the file is one of
  // the moments of that rewrite; a file that someone wrote since (an
  // editor, `cat >`) is what readers read and what the next saver keeps.
  using inistore::JournalState;
  const std::string journal = std::filesystem::path(configPath()).parent_path().string() + "/.wrenfold.ini.journal";
  const std::string mended = "[GPIB-CONFIG]\nSRQPollTime=1234\nBoard1=0\n";
  for (const auto& [fromCount, toCount] : {std::pair{300, 120}, std::pair{120, 300}}) {
    makeTexts(fromCount, toCount);
    const std::string added = oldText_ + "; checked by hand\n";
    const std::string cut = oldText_.substr(0, oldText_.size() - 20);
    const struct {
      const char* what;
      JournalState state;
      std::string file;
      const std::string& expected;
    } cases[] = {
        {"killed before the file was touched", JournalState::Forward, oldText_, newText_},
        {"killed with room reserved", JournalState::Forward, writtenPart(newText_, oldText_, 0), newText_},
        {"killed half way through the file", JournalState::Forward,
         writtenPart(newText_, oldText_, newText_.size() / 2), newText_},
        {"killed with the file written", JournalState::Forward, newText_, newText_},
        {"killed writing the old text back", JournalState::Back, writtenPart(oldText_, newText_, oldText_.size() / 2),
         oldText_},
        {"mended by hand after the rewrite was killed", JournalState::Forward, mended, mended},
        {"mended by hand after the roll back was killed", JournalState::Back, mended, mended},
        {"a line added by hand to the old text", JournalState::Forward, added, added},
        {"the old text cut short by hand", JournalState::Forward, cut, cut},
        {"emptied by hand", JournalState::Forward, std::string(), std::string()},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(fromCount) + " to " + std::to_string(toCount) + " resources, " + c.what);
      testing_support::writeText(configPath(), c.file);
      testing_support::writeText(journal, journalLeft(c.state, newText_, oldText_));
      EXPECT_TRUE(libraryRead(configPath()) == c.expected) << "a reader of the library";
      ASSERT_TRUE(takeTheLock(configPath()));
      EXPECT_TRUE(configText() == c.expected) << "the next saver";
      EXPECT_TRUE(libraryRead(configPath()) == c.expected) << "a reader once it is done";
    }
  }
}

#if !defined(_WIN32)
TEST_F(InPlaceSave, AKilledRewriteLeavesTheOldOrTheNewFileWhole) {
  constexpr int kResources = 5000;
  makeTexts(kResources, kResources / 2);
  const std::string& textA = oldText_;
  const std::string& textB = newText_;
  platform_.fault = FileFault::CreateTemp;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(saveList(configPath(), listOf('b', kResources / 2)), CFG_SUCCESS);
  ASSERT_EQ(saveList(configPath(), listOf('a', kResources)), CFG_SUCCESS);
  const auto twoSaves = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(configText() == textA);

  std::mt19937 random(20270104);
  const auto window = std::chrono::duration_cast<std::chrono::microseconds>(twoSaves * 2).count();
  std::uniform_int_distribution<long> delay(0, window);
  int sawA = 0;
  int sawB = 0;
  for (int kill = 0; kill < 40; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves the two versions in place in turn until it is killed.
      for (bool first = true;; first = !first) {
        if (saveList(configPath(), first ? listOf('b', kResources / 2) : listOf('a', kResources)) != CFG_SUCCESS) {
          _exit(3);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child failed on its own";

    // What a reader of the library reads before anyone finishes the save,
    // and what the next saver leaves in the file, are the same whole text.
    const std::string read = libraryRead(configPath());
    ASSERT_TRUE(read == textA || read == textB) << "after kill " << kill << ": a mix of " << read.size() << " bytes";
    ASSERT_TRUE(takeTheLock(configPath()));
    ASSERT_TRUE(configText() == read) << "after kill " << kill;
    (read == textA ? sawA : sawB)++;
  }
  RecordProperty("killed_with_old", sawA);
  RecordProperty("killed_with_new", sawB);
}
#endif

}  // namespace
