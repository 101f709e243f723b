// SPDX-License-Identifier: MIT
// A stand-in for the platform layer: chosen registry, version and
// environment answers, and file operations that pass through to the real
// system unless a fault is set for them. It notes the save's steps in
// order, so that a test can tell what a save did.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace testing_support {

enum class FileFault {
  None,
  CreateTemp,  // the directory takes no new file for lack of permission
  Write,       // half the data reaches the file, then an I/O error
  Flush,
  Rights,        // the new file cannot be given the old one's rights
  OwnerNotKept,  // nor its owner
  Rename,
  MakeDirectories,  // the file's directory cannot be made or opened
  Read,
  ReadOutOfMemory,
  Lock,
  DiskFull,  // no new file, and no room past the old file's end
};

class FakePlatform : public platform::Platform {
 public:
  // Registry: no key unless set.
  platform::RegistryAnswer registryAnswer = platform::RegistryAnswer::Absent;
  std::string registryBytes;  // copied into the caller's buffer, cut to its size
  platform::OsFamily family = platform::OsFamily::Nt;
  std::map<std::string, std::string> variables;  // the whole environment
  FileFault fault = FileFault::None;
  // The lock's deadline, in place of the library's, where set.
  std::optional<std::chrono::milliseconds> lockTimeout;
  // The steps of saves, in order: "lock", "create", "write", "rights",
  // "flush", "name", "close", "rename", "flush directory", and those of the
  // rewrite in place: "open for rewriting", "reserve", "truncate", and the
  // journal's: "journal" (one opened or made), "write at", "read at".
  std::vector<std::string> steps;
  // Run as a save comes to give its new file the old one's rights: what
  // another program does meanwhile.
  std::function<void()> beforeRights;
  // The file calls of loads and saves, counted as they come (readTarget,
  // writeAll, flush, truncate, reserve, rewind, close, openForRewrite and
  // the journal's openJournal, writeAt, readAt); the one numbered
  // `failCall` (from 1; 0 for none) fails with the system's `failCode`: a
  // write after half its data reached the file, anything else having done
  // nothing (a close after closing).
  int calls = 0;
  int failCall = 0;
  int failCode = 5;
  std::string failReason = "Input/output error";

  void setRegistryValue(const std::string& value) {
    registryAnswer = platform::RegistryAnswer::Found;
    registryBytes = value;
    registryBytes.push_back('\0');
  }

  platform::RegistryAnswer queryRegistryString(const char* subkey, const char* valueName, char* buffer,
                                               std::uint32_t size) override;
  platform::OsFamily osFamily() override { return family; }
  std::optional<std::string> environment(const char* name) override;

  platform::ReadResult readFile(const std::string& path, std::string& contents, platform::IoError& error) override;
  bool exists(const std::string& path) override { return real().exists(path); }
  bool openSaveTarget(const std::string& path, platform::SaveTarget& target, platform::IoError& error) override;
  void closeSaveTarget(platform::SaveTarget& target) override { real().closeSaveTarget(target); }
  bool lock(const platform::SaveTarget& target, std::chrono::milliseconds timeout, platform::FileId& lock,
            platform::IoError& error) override;
  void unlock(platform::FileId lock) override { real().unlock(lock); }
  platform::ReadResult readTarget(const platform::SaveTarget& target, const platform::ChunkSink& sink,
                                  platform::TargetFacts& facts, platform::IoError& error) override;
  bool createTemp(const platform::SaveTarget& target, platform::TempFile& temp, platform::IoError& error) override;
  bool writeAll(platform::FileId file, const char* data, std::size_t size, platform::IoError& error) override;
  bool flush(platform::FileId file, platform::IoError& error) override;
  bool giveRights(const platform::SaveTarget& target, const platform::TargetFacts& facts, platform::FileId file,
                  platform::IoError& error) override;
  bool nameTemp(const platform::SaveTarget& target, platform::TempFile& temp, platform::IoError& error) override {
    steps.push_back("name");
    return real().nameTemp(target, temp, error);
  }
  bool rename(const platform::SaveTarget& target, const std::string& from, platform::IoError& error) override;
  bool flushDirectory(const platform::SaveTarget& target, platform::IoError& error) override {
    steps.push_back("flush directory");
    return real().flushDirectory(target, error);
  }
  bool close(platform::FileId file, platform::IoError& error) override;
  void discardTemp(const platform::SaveTarget& target, platform::TempFile& temp) override {
    real().discardTemp(target, temp);
  }
  void removeStaleTemps(const platform::SaveTarget& target) override { real().removeStaleTemps(target); }
  bool openForRewrite(const platform::SaveTarget& target, const platform::TargetFacts& facts, platform::FileId& file,
                      std::uint64_t& size, platform::IoError& error) override;
  bool reserve(platform::FileId file, std::uint64_t oldSize, std::uint64_t size, platform::IoError& error) override;
  bool rewind(platform::FileId file, platform::IoError& error) override;
  bool truncate(platform::FileId file, std::uint64_t size, platform::IoError& error) override;
  platform::ReadResult openJournal(const platform::SaveTarget& target, bool create, platform::FileId& journal,
                                   platform::IoError& error) override;
  bool writeAt(platform::FileId file, std::uint64_t offset, const char* data, std::size_t size,
               platform::IoError& error) override;
  bool readAt(platform::FileId file, std::uint64_t offset, char* data, std::size_t size, std::size_t& got,
              platform::IoError& error) override;
  platform::ReadResult readJournalOf(const std::string& path, std::size_t limit, std::string& contents,
                                     platform::IoError& error) override {
    return real().readJournalOf(path, limit, contents, error);
  }

  std::string lastSubkey;
  std::string lastValueName;

 private:
  static platform::Platform& real() { return platform::system(); }
  // Counts a file call; true, with `error` set, when it is the one to fail.
  bool failsNow(const char* step, platform::IoError& error);
};

}  // namespace testing_support
