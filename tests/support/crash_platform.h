// SPDX-License-Identifier: MIT
// A stand-in for the platform layer whose files are a model disk
// (crash_disk.h): every file call of a save is one operation of the disk's
// log, with the effects and flushes the real call has, so that a test can
// then try every state a power loss after any of them may leave.
//
// It behaves as posix.cpp does on Linux (a temporary file made unnamed and
// linked just before the rename, the directory flushed after it) or as
// windows.cpp does (a named temporary file, no directory flush, a rename
// that replaces the file and is written through), in one directory; a
// directory that takes no new file refuses them (the journal of the
// rewrite in place included) for lack of permission, as the system does to
// a writer who may write the file but not the directory. One program runs
// at a time: the lock is always free, and no file is older than any save
// takes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "crash_disk.h"
#include "platform/platform.h"

namespace testing_support::crash {

enum class Flavor { Posix, Windows };

struct ModelSetup {
  Flavor flavor = Flavor::Posix;
  std::string directory = "/lab/visa";
  bool takesNewFiles = true;
  // POSIX: temporary files made without a name, as where the process may
  // link a descriptor; else named from the start (no /proc).
  bool unnamedTemps = true;
  // Windows: another program keeps the file open, so that it may be
  // written but not replaced.
  bool targetInUse = false;
  std::uint32_t user = 1000;
  std::vector<std::uint32_t> groups{1000};  // the first is the user's own
  // What a new file in the directory gets: the directory's inherited list
  // and attributes (Windows), or the mode and list of a file made with
  // 0666 there (POSIX, for a target made new).
  FileRights newFile;
};

class CrashPlatform final : public platform::Platform {
 public:
  CrashPlatform(ModelSetup setup, DiskImage disk);

  DiskLog& log() { return log_; }
  const DiskLog& log() const { return log_; }
  std::string path(const std::string& name) const { return setup_.directory + "/" + name; }
  // Files and directories opened and not closed.
  std::size_t openCount() const { return open_.size(); }

  platform::RegistryAnswer queryRegistryString(const char*, const char*, char*, std::uint32_t) override {
    return platform::RegistryAnswer::Absent;
  }
  platform::OsFamily osFamily() override;
  std::optional<std::string> environment(const char*) override { return std::nullopt; }

  platform::ReadResult readFile(const std::string& path, std::string& contents, platform::IoError& error) override;
  bool exists(const std::string& path) override;
  bool openSaveTarget(const std::string& path, platform::SaveTarget& target, platform::IoError& error) override;
  void closeSaveTarget(platform::SaveTarget& target) override;
  bool lock(const platform::SaveTarget& target, std::chrono::milliseconds timeout, platform::FileId& lock,
            platform::IoError& error) override;
  void unlock(platform::FileId lock) override;
  platform::ReadResult readTarget(const platform::SaveTarget& target, const platform::ChunkSink& sink,
                                  platform::TargetFacts& facts, platform::IoError& error) override;
  bool createTemp(const platform::SaveTarget& target, platform::TempFile& temp, platform::IoError& error) override;
  bool writeAll(platform::FileId file, const char* data, std::size_t size, platform::IoError& error) override;
  bool flush(platform::FileId file, platform::IoError& error) override;
  bool giveRights(const platform::SaveTarget& target, const platform::TargetFacts& facts, platform::FileId file,
                  platform::IoError& error) override;
  bool nameTemp(const platform::SaveTarget& target, platform::TempFile& temp, platform::IoError& error) override;
  bool rename(const platform::SaveTarget& target, const std::string& from, platform::IoError& error) override;
  bool flushDirectory(const platform::SaveTarget& target, platform::IoError& error) override;
  bool close(platform::FileId file, platform::IoError& error) override;
  void discardTemp(const platform::SaveTarget& target, platform::TempFile& temp) override;
  void removeStaleTemps(const platform::SaveTarget& target) override;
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
                                     platform::IoError& error) override;

 private:
  struct OpenFile {
    Inode inode = 0;  // 0: the directory
    std::uint64_t position = 0;
  };
  bool windows() const { return setup_.flavor == Flavor::Windows; }
  platform::FileId openOf(Inode inode);
  OpenFile* find(platform::FileId file);
  // The name's file, for one in the model's directory.
  const FileImage* atPath(const std::string& path) const;
  bool mayWrite(const FileRights& rights) const;
  std::string nextTempName(const platform::SaveTarget& target);

  ModelSetup setup_;
  DiskLog log_;
  std::map<platform::FileId, OpenFile> open_;
  platform::FileId nextFile_ = 3;
  std::uint32_t tempNames_ = 0;
};

}  // namespace testing_support::crash
