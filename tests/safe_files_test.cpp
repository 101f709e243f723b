// SPDX-License-Identifier: MIT
// Loads and saves that cannot be turned against the user: a file that is
// there but cannot be read is never replaced; a save follows only links
// that the saver could have made, and only once; its temporary file has no
// name and no rights beyond its owner's until it carries exactly the old
// file's; the lock is one only writers can hold, never for ever; a file
// marked read-only is left alone; and a failed save says why.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "access_lists.h"
#include "config/tool_access.h"
#include "config_fixture.h"
#include "records.h"
#include "temp_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

using testing_support::ConfigTest;
using testing_support::expectNoTempFiles;
using testing_support::FileFault;
using testing_support::readText;
using testing_support::setfacl;
using testing_support::writeText;

constexpr const char* kConfig = "; mine\n[GPIB-CONFIG]\nSRQPollTime=250\n[ALIASES]\nNumAliases=0\n";
// kConfig after SRQPollTime is set to 7: two bytes shorter.
constexpr const char* kConfigAt7 = "; mine\n[GPIB-CONFIG]\nSRQPollTime=7\n[ALIASES]\nNumAliases=0\n";

namespace fs = std::filesystem;

// Sets SRQPollTime and closes; gives the close's result.
std::int32_t setAndClose(CfgHandle* handle, std::uint32_t poll = 7, platform::IoError* why = nullptr) {
  EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, poll), CFG_SUCCESS);
  return config::codeOf(config::closeConfig(handle, why));
}

class SafeFiles : public ConfigTest {
 protected:
  void SetUp() override { fs::create_directories(fs::path(configPath()).parent_path()); }
  std::string dir() const { return fs::path(configPath()).parent_path().generic_string(); }
  std::string lockPath() const { return dir() + "/.wrenfold.ini.lock"; }
  std::vector<std::string> names() const { return dir_.list("win95/Ambrel"); }
};

struct Unreadable {
  const char* what;
  std::function<void()> make;
  std::function<bool()> untouched;
};

TEST_F(SafeFiles, AFileThatIsThereButCannotBeReadIsNeverReplaced) {
  const std::vector<Unreadable> cases = {
    {"an I/O error",
     [this] {
       writeConfig(kConfig);
       platform_.fault = FileFault::Read;
     },
     [this] { return configText() == kConfig; }},
    {"a directory", [this] { fs::create_directory(configPath()); },
     [this] { return fs::is_directory(configPath()) && fs::is_empty(configPath()); }},
#if !defined(_WIN32)
    // Opened without blocking: a FIFO with no writer must not hang the open.
    {"a FIFO", [this] { ASSERT_EQ(::mkfifo(configPath().c_str(), 0644), 0); },
     [this] { return fs::is_fifo(fs::symlink_status(configPath())); }},
    {"a link to a device", [this] { fs::create_symlink("/dev/null", configPath()); },
     [this] { return fs::is_symlink(fs::symlink_status(configPath())) && fs::is_character_file("/dev/null"); }},
#endif
  };
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    CfgHandle* handle = open();
    ASSERT_NE(handle, nullptr);
    platform_.fault = FileFault::None;
    EXPECT_TRUE(config::loadStateOf(handle).refused);
    EXPECT_FALSE(config::loadStateOf(handle).reason.empty());
    std::uint32_t poll = 0;
    EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
    EXPECT_EQ(poll, 500u);  // the defaults, for readers
    EXPECT_EQ(setAndClose(handle), CFG_ERR_SAVE);
    EXPECT_TRUE(c.untouched());
    EXPECT_EQ(names(), std::vector<std::string>{"wrenfold.ini"});
    fs::remove_all(configPath());
  }
}

TEST_F(SafeFiles, TheRewriteInPlaceNeverCutsTheFileFirstAndCutsItAfter) {
  // A directory that takes no new file: the file is rewritten in place, and
  // cut to its new, shorter length.
  writeConfig(kConfig);
  platform_.fault = FileFault::CreateTemp;
  EXPECT_EQ(setAndClose(open(), 7), CFG_SUCCESS);
  EXPECT_EQ(configText(), kConfigAt7);

  // A full disk as well: the longer text finds no room, and the file stays
  // as it was, byte for byte.
  writeConfig(kConfig);
  platform_.fault = FileFault::DiskFull;
  platform_.steps.clear();
  CfgHandle* handle = open();
  const CfgRsrcRecord longer = testing_support::record("GPIB0::3::INSTR", std::string(100, 'a'));
  EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &longer), CFG_SUCCESS);
  EXPECT_EQ(cfgClose(handle), CFG_ERR_SAVE);
  EXPECT_EQ(configText(), kConfig);
  EXPECT_EQ(names(), (std::vector<std::string>{".wrenfold.ini.journal", ".wrenfold.ini.lock", "wrenfold.ini"}));
}

TEST_F(SafeFiles, OnlyALackOfPermissionTurnsASaveIntoARewriteInPlace) {
  // No room for a new file (a full inode table, a quota) is not a lack of
  // permission: the file is left as it is.
  writeConfig(kConfig);
  platform_.fault = FileFault::DiskFull;
  platform::IoError why;
  EXPECT_EQ(setAndClose(open(), 7, &why), CFG_ERR_SAVE);
  EXPECT_EQ(configText(), kConfig);
  EXPECT_EQ(std::count(platform_.steps.begin(), platform_.steps.end(), "open for rewriting"), 0);
  EXPECT_EQ(why.text(), "create a temporary file: No space left on device");

  // A new file that could not keep the owner: rewritten in place instead.
  writeConfig(kConfig);
  platform_.fault = FileFault::OwnerNotKept;
  platform_.steps.clear();
  EXPECT_EQ(setAndClose(open(), 7), CFG_SUCCESS);
  EXPECT_EQ(configText(), kConfigAt7);
  EXPECT_EQ(std::count(platform_.steps.begin(), platform_.steps.end(), "open for rewriting"), 1);
  EXPECT_EQ(std::count(platform_.steps.begin(), platform_.steps.end(), "rename"), 0);
}

// The rights go on before the flush, so that the flush makes them durable
// with the data before the file has a name: a file system that does not
// keep metadata in order cannot keep the rename and lose the rights.
TEST_F(SafeFiles, ASaveWritesSetsTheRightsFlushesRenamesThenFlushesTheDirectory) {
  writeConfig(kConfig);
  CfgHandle* handle = open();
  platform_.steps.clear();
  EXPECT_EQ(setAndClose(handle), CFG_SUCCESS);
  const std::vector<std::string> expected = {"lock", "create", "write",  "rights",         "flush",
                                             "name", "close",  "rename", "flush directory"};
  // The text may reach the file in several writes.
  std::vector<std::string> steps = platform_.steps;
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(configText(), kConfigAt7);
}

TEST_F(SafeFiles, AFailedSaveKeepsTheStepAndTheSystemsReason) {
  const struct {
    FileFault fault;
    const char* why;
  } cases[] = {
      {FileFault::Write, "write: Input/output error"},   {FileFault::Flush, "flush: Input/output error"},
      {FileFault::Rename, "rename: Input/output error"}, {FileFault::Rights, "set the access list: Input/output error"},
      {FileFault::Lock, "lock: Permission denied"},      {FileFault::MakeDirectories, "mkdir: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    writeConfig(kConfig);
    CfgHandle* handle = open();
    platform_.fault = c.fault;
    platform::IoError why;
    EXPECT_EQ(setAndClose(handle, 7, &why), CFG_ERR_SAVE);
    platform_.fault = FileFault::None;
    EXPECT_EQ(why.text(), c.why);
    EXPECT_EQ(configText(), kConfig);
    // No temporary file is left; the lock file stays, once made.
    expectNoTempFiles(dir());
  }
}

TEST_F(SafeFiles, NoLockNoSave) {
  writeConfig(kConfig);
  CfgHandle* handle = open();
  platform_.fault = FileFault::Lock;
  EXPECT_EQ(setAndClose(handle), CFG_ERR_SAVE);
  EXPECT_EQ(configText(), kConfig);
}

// Marks the file read-only as its owner would, or clears the mark.
void markReadOnly(const std::string& path, bool marked) {
#if defined(_WIN32)
  SetFileAttributesA(path.c_str(), marked ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
#else
  ::chmod(path.c_str(), marked ? 0444 : 0644);
#endif
}

bool isMarkedReadOnly(const std::string& path) {
#if defined(_WIN32)
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == 0444;
#endif
}

// The save lock, held as another program holds it, for as long as it lives.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) {
    writeText(path, "");
#if defined(_WIN32)
    handle_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED whole{};
    held_ = handle_ != INVALID_HANDLE_VALUE && LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole);
#else
    fd_ = ::open(path.c_str(), O_RDONLY);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
#endif
  }
  ~HeldLock() {
#if defined(_WIN32)
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }

 private:
#if defined(_WIN32)
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

#if !defined(_WIN32)
TEST_F(SafeFiles, AFileThatAnotherProgramPutInPlaceDuringTheSaveIsLeftAsItIs) {
  // A program that takes no lock renames its own file over the
  // configuration after this save read it: the save stops rather than
  // replace a file it never read.
  writeConfig(kConfig);
  CfgHandle* handle = open();
  platform_.beforeRights = [&] {
    writeText(dir() + "/theirs", "[GPIB-CONFIG]\nSRQPollTime=9\n");
    fs::rename(dir() + "/theirs", configPath());
  };
  platform::IoError why;
  EXPECT_EQ(setAndClose(handle, 7, &why), CFG_ERR_SAVE);
  EXPECT_EQ(configText(), "[GPIB-CONFIG]\nSRQPollTime=9\n");
  EXPECT_EQ(why.text(), "read the rights: " + dir() + "/wrenfold.ini changed during the save");
  EXPECT_EQ(names(), (std::vector<std::string>{".wrenfold.ini.lock", "wrenfold.ini"}));
}
#endif

TEST_F(SafeFiles, AFileMarkedReadOnlyIsNeverReplacedOrRewritten) {
  for (const FileFault fault : {FileFault::None, FileFault::CreateTemp}) {
    writeConfig(kConfig);
    markReadOnly(configPath(), true);
    platform_.fault = fault;
    platform::IoError why;
    EXPECT_EQ(setAndClose(open(), 7, &why), CFG_ERR_SAVE);
    EXPECT_EQ(why.text(), "save: " + configPath() + " is marked read-only");
    EXPECT_EQ(configText(), kConfig);
    EXPECT_TRUE(isMarkedReadOnly(configPath()));
    markReadOnly(configPath(), false);
  }
}

TEST_F(SafeFiles, TheWaitForTheLockEnds) {
  writeConfig(kConfig);
  // The lock a save made, so that it fits the file's rights and is waited
  // for, not replaced.
  ASSERT_EQ(setAndClose(open(), 9), CFG_SUCCESS);
  writeConfig(kConfig);
  CfgHandle* handle = open();
  ASSERT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, 7u), CFG_SUCCESS);
  // Another program holds the lock, and does not let go.
  const HeldLock held(lockPath());
  ASSERT_TRUE(held.held());
  platform_.lockTimeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  platform::IoError why;
  EXPECT_EQ(config::closeConfig(handle, &why), config::Status::SaveFailed);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(why.step, "lock");
  EXPECT_NE(why.reason.find(lockPath()), std::string::npos) << why.reason;
  EXPECT_EQ(configText(), kConfig);
}

TEST_F(SafeFiles, ALockNameThatIsNotAPlainFileOfItsOwnIsNotUsed) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
#if !defined(_WIN32)
    {"a symbolic link", [this] { fs::create_symlink(dir_.file("elsewhere"), lockPath()); }},
#endif
#if defined(_WIN32)
    {"a hard link",
     [this] {
       writeText(dir_.file("mine"), "");
       fs::create_hard_link(dir_.file("mine"), lockPath());
     }},
#endif
    {"a directory", [this] { fs::create_directory(lockPath()); }},
#if !defined(_WIN32)
    {"a FIFO", [this] { ASSERT_EQ(::mkfifo(lockPath().c_str(), 0666), 0); }},
#endif
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    writeConfig(kConfig);
    make();
    platform::IoError why;
    EXPECT_EQ(setAndClose(open(), 7, &why), CFG_ERR_SAVE);
    EXPECT_EQ(why.step, "lock");
    EXPECT_EQ(configText(), kConfig);
    EXPECT_FALSE(fs::exists(dir_.file("elsewhere")));
    fs::remove_all(lockPath());
  }
}

#if defined(_WIN32)

// A save names its temporary file only under the lock, so the next save
// removes every file of the exact pattern, however new; nothing else.
TEST_F(SafeFiles, TheSweepRemovesOnlyWhatAKilledSaveLeft) {
  struct Case {
    const char* name;
    bool directory;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".wrenfold.ini.tmp-Ab3dEf6hIj9k", false, true}, {".wrenfold.ini.tmp-Zz0zZz0zZz0z", false, true},
      {".wrenfold.ini.tmp-notes", false, false},       {".wrenfold.ini.tmp-backup1234567", false, false},
      {".wrenfold.ini.tmp-Ab3dEf6hIj9", false, false}, {".other.ini.tmp-Ab3dEf6hIj9k", false, false},
      {".wrenfold.ini.tmp-D1rect0ry123", true, false},
  };
  writeConfig(kConfig);
  for (const Case& c : cases) {
    const std::string path = dir() + "/" + c.name;
    if (c.directory) {
      fs::create_directory(path);
    } else {
      writeText(path, "left behind");
    }
  }
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  EXPECT_EQ(configText(), kConfigAt7);
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(dir() + "/" + c.name), c.removed) << c.name;
}

// The sweep reads a directory that holds many other files, and more stale
// temporary files than one piece of its listing takes; a name that only
// differs in case from the pattern is someone else's.
TEST_F(SafeFiles, TheSweepFindsWhatAKilledSaveLeftAmongManyFiles) {
  writeConfig(kConfig);
  std::vector<std::string> stale;
  for (int i = 0; i < 600; ++i) {
    writeText(dir() + "/another-program-keeps-a-file-of-a-rather-long-name-" + std::to_string(i), "kept");
    if (i % 2 != 0) continue;
    char letters[13];
    std::snprintf(letters, sizeof letters, "Stale%07d", i);
    const std::string path = dir() + "/.wrenfold.ini.tmp-" + letters;
    writeText(path, "left behind");
    stale.push_back(path);
  }
  const std::string otherCase = dir() + "/.WRENFOLD.INI.TMP-Ab3dEf6hIj9k";
  writeText(otherCase, "kept");
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  EXPECT_EQ(configText(), kConfigAt7);
  for (const std::string& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(otherCase));
  const auto left = std::distance(fs::directory_iterator(dir()), fs::directory_iterator{});
  EXPECT_EQ(left, 600 + 1 + 2);  // the others, the one of other case, the configuration and its lock
}

// The attributes the user gave the file (hidden, archive, ...) are those
// of the file that replaces it.
TEST_F(SafeFiles, ASaveKeepsTheFilesAttributes) {
  writeConfig(kConfig);
  ASSERT_TRUE(SetFileAttributesA(configPath().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  EXPECT_EQ(configText(), kConfigAt7);
  const DWORD attributes = GetFileAttributesA(configPath().c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY),
            static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
}

#else

struct LinkCase {
  const char* what;
  // Makes the configuration's path a link; gives the file it leads to.
  std::function<std::string()> make;
};

TEST_F(SafeFiles, ALinkOfTheSaversIsWrittenThroughAndStaysALink) {
  const std::vector<LinkCase> cases = {
      {"absolute",
       [this] {
         writeText(dir_.file("real.ini"), kConfig);
         fs::create_symlink(dir_.file("real.ini"), configPath());
         return dir_.file("real.ini");
       }},
      {"relative, from the link's own directory",
       [this] {
         fs::create_directories(dir_.file("elsewhere"));
         writeText(dir_.file("elsewhere/real.ini"), kConfig);
         fs::create_symlink("../../elsewhere/real.ini", configPath());
         return dir_.file("elsewhere/real.ini");
       }},
      {"a chain of two",
       [this] {
         writeText(dir_.file("real.ini"), kConfig);
         fs::create_symlink(dir_.file("real.ini"), dir_.file("middle.ini"));
         fs::create_symlink(dir_.file("middle.ini"), configPath());
         return dir_.file("real.ini");
       }},
      {"a directory on the way",
       [this] {
         fs::create_directories(dir_.file("shared"));
         writeText(dir_.file("shared/wrenfold.ini"), kConfig);
         fs::remove_all(dir());
         fs::create_symlink(dir_.file("shared"), dir());
         return dir_.file("shared/wrenfold.ini");
       }},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = c.make();
    const std::string link = fs::is_symlink(fs::symlink_status(dir())) ? dir() : configPath();
    EXPECT_EQ(setAndClose(open(), 7), CFG_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(readText(target), kConfigAt7);
    // No temporary file is left beside the link or the file.
    for (const std::string& d : {dir(), fs::path(target).parent_path().generic_string()}) expectNoTempFiles(d);
    fs::remove_all(dir_.path() + "/win95");
    fs::remove_all(dir_.file("shared"));
    fs::create_directories(dir());
  }
}

TEST_F(SafeFiles, ADanglingLinkMakesItsFileButNoDirectory) {
  fs::create_symlink(dir_.file("new.ini"), configPath());
  EXPECT_EQ(setAndClose(open(), 7), CFG_SUCCESS);
  EXPECT_TRUE(fs::is_regular_file(dir_.file("new.ini")));

  fs::remove(configPath());
  fs::create_symlink(dir_.file("missing/new.ini"), configPath());
  platform::IoError why;
  EXPECT_EQ(setAndClose(open(), 7, &why), CFG_ERR_SAVE);
  EXPECT_EQ(why.step, "mkdir");
  EXPECT_FALSE(fs::exists(dir_.file("missing")));
}

TEST_F(SafeFiles, AnotherNameOfALinkIsNotFollowed) {
  // A hard link to a link of the saver's, made by whoever may write the
  // directory: that name is theirs.
  writeText(dir_.file("real.ini"), kConfig);
  fs::create_symlink(dir_.file("real.ini"), dir_.file("mine"));
  fs::create_hard_link(dir_.file("mine"), configPath());
  platform::IoError why;
  EXPECT_EQ(setAndClose(open(), 7, &why), CFG_ERR_SAVE);
  EXPECT_NE(why.reason.find("other names"), std::string::npos) << why.reason;
  EXPECT_EQ(readText(dir_.file("real.ini")), kConfig);
}

TEST_F(SafeFiles, ALinkOfAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  // Planted by a user who may write the directory: root's save must not
  // write where it leads, nor make anything there.
  fs::create_directories(dir_.file("private"));
  writeText(dir_.file("private/secret"), "mine\n");
  ASSERT_EQ(::chmod(dir_.file("private").c_str(), 0700), 0);
  for (const std::string& to : {dir_.file("private/secret"), dir_.file("private/new/wrenfold.ini")}) {
    SCOPED_TRACE(to);
    fs::remove(configPath());
    fs::create_symlink(to, configPath());
    ASSERT_EQ(::lchown(configPath().c_str(), 4321, 4321), 0);
    platform::IoError why;
    EXPECT_EQ(setAndClose(open(), 7, &why), CFG_ERR_SAVE);
    EXPECT_EQ(why.kind, platform::IoError::Kind::Refused);
    EXPECT_NE(why.reason.find("symbolic link of another user"), std::string::npos) << why.reason;
    EXPECT_EQ(readText(dir_.file("private/secret")), "mine\n");
    EXPECT_FALSE(fs::exists(dir_.file("private/new")));
    EXPECT_EQ(names(), std::vector<std::string>{"wrenfold.ini"});  // no lock file either
  }
}

// Switches the configuration's link to another file as soon as the save
// has resolved it.
class SwitchingPlatform : public testing_support::FakePlatform {
 public:
  bool openSaveTarget(const std::string& path, platform::SaveTarget& target, platform::IoError& error) override {
    const bool opened = FakePlatform::openSaveTarget(path, target, error);
    fs::remove(path);
    fs::create_symlink(switchTo, path);
    return opened;
  }
  std::string switchTo;
};

TEST_F(SafeFiles, TheLinkIsResolvedOnceForTheWholeSave) {
  fs::create_directories(dir_.file("first"));
  fs::create_directories(dir_.file("second"));
  writeText(dir_.file("first/wrenfold.ini"), kConfig);
  writeText(dir_.file("second/wrenfold.ini"), "[GPIB-CONFIG]\nSRQPollTime=1\n");
  fs::create_symlink(dir_.file("first/wrenfold.ini"), configPath());
  SwitchingPlatform switching;
  switching.family = platform_.family;
  switching.variables = platform_.variables;
  switching.switchTo = dir_.file("second/wrenfold.ini");
  CfgHandle* handle = open();
  platform::ScopedPlatform scoped(switching);
  EXPECT_EQ(setAndClose(handle, 7), CFG_SUCCESS);
  EXPECT_EQ(readText(dir_.file("first/wrenfold.ini")), kConfigAt7);
  EXPECT_EQ(readText(dir_.file("second/wrenfold.ini")), "[GPIB-CONFIG]\nSRQPollTime=1\n");
  EXPECT_EQ(dir_.list("second"), std::vector<std::string>{"wrenfold.ini"});
}

TEST_F(SafeFiles, APathThatBecameSomethingElseIsNotReplaced) {
  writeConfig(kConfig);
  CfgHandle* handle = open();
  fs::remove(configPath());
  ASSERT_EQ(::mkfifo(configPath().c_str(), 0644), 0);
  EXPECT_EQ(setAndClose(handle), CFG_ERR_SAVE);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(configPath())));
}

class WatchingPlatform : public testing_support::FakePlatform {
 public:
  bool writeAll(platform::FileId file, const char* data, std::size_t size, platform::IoError& error) override {
    look(file, "write");
    return FakePlatform::writeAll(file, data, size, error);
  }
  bool flush(platform::FileId file, platform::IoError& error) override {
    look(file, "flush");
    return FakePlatform::flush(file, error);
  }
  bool nameTemp(const platform::SaveTarget& target, platform::TempFile& temp, platform::IoError& error) override {
    look(temp.file, "name");
    const bool named = FakePlatform::nameTemp(target, temp, error);
    names.push_back(temp.name);
    return named;
  }
  void look(platform::FileId file, const char* step) {
    struct stat st {};
    ::fstat(static_cast<int>(file), &st);
    seen.push_back(std::string(step) + " " + std::to_string(st.st_nlink) + " " + std::to_string(st.st_mode & 07777));
  }
  std::vector<std::string> names;
  std::vector<std::string> seen;  // step, links, mode
};

TEST_F(SafeFiles, TheTemporaryFileHasNoNameAndNoRightsUntilItCarriesTheOldOnes) {
  WatchingPlatform watching;
  watching.family = platform_.family;
  watching.variables = platform_.variables;
  platform::ScopedPlatform scoped(watching);
  writeConfig(kConfig);
  ASSERT_EQ(::chmod(configPath().c_str(), 0640), 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(setAndClose(open(), 10 + i), CFG_SUCCESS);
  ASSERT_EQ(watching.names.size(), 2u);
  EXPECT_NE(watching.names[0], watching.names[1]);
  for (const std::string& name : watching.names) {
    ASSERT_EQ(name.size(), std::string(".wrenfold.ini.tmp-").size() + 12) << name;
    EXPECT_EQ(name.rfind(".wrenfold.ini.tmp-", 0), 0u) << name;
  }
  // No name and owner-only while the text is written; the old file's mode
  // from the flush on, before it is named.
  std::vector<std::string> seen = watching.seen;
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"write 0 384", "flush 0 416", "name 0 416", "write 0 384", "flush 0 416",
                                            "name 0 416"}));
  struct stat st {};
  ASSERT_EQ(::stat(configPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SafeFiles, ALongNameGetsAShortTemporaryNameAndIsStillReplaced) {
  const std::string path = dir_.file(std::string(240, 'n') + ".ini");
  writeText(path, kConfig);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  CfgHandle* handle = nullptr;
  ASSERT_EQ(config::openConfigAt(path.c_str(), &handle), config::Status::Ok);
  EXPECT_EQ(setAndClose(handle, 7), CFG_SUCCESS);
  EXPECT_EQ(readText(path), kConfigAt7);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not rewritten in place
  for (const std::string& name : dir_.list()) EXPECT_LE(name.size(), 255u) << name;
  expectNoTempFiles(dir_.path());
}

TEST_F(SafeFiles, ASaveKeepsModeOwnerGroupAndExtendedAttributes) {
  writeConfig(kConfig);
  ASSERT_EQ(::chmod(configPath().c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(configPath().c_str(), 1234, 2345), 0);
  }
  const bool xattrs = ::setxattr(configPath().c_str(), "user.iniconf", "kept", 4, 0) == 0;
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  struct stat st {};
  ASSERT_EQ(::stat(configPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
  }
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(configPath().c_str(), "user.iniconf", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  } else {
    GTEST_LOG_(INFO) << "extended attributes are not supported here; that part is not checked";
  }
}

// Access control lists, as getfacl, which shares no code with the library,
// prints them.
class SavedRights : public SafeFiles {
 protected:
  void SetUp() override {
    SafeFiles::SetUp();
    if (std::system("command -v getfacl >/dev/null && command -v setfacl >/dev/null") != 0) {
      GTEST_SKIP() << "getfacl and setfacl are not installed";
    }
    writeText(dir_.file("probe"), "");
    if (!setfacl("-m u:4321:r", dir_.file("probe"))) GTEST_SKIP() << "this file system keeps no access lists";
  }
  std::string facl(const std::string& path) const {
    const std::string out = dir_.file("facl.txt");
    std::system(("getfacl --omit-header --numeric \"" + path + "\" >\"" + out + "\" 2>/dev/null").c_str());
    return readText(out);
  }
};

TEST_F(SavedRights, TheSavedFileGrantsExactlyWhatTheOldOneGranted) {
  // An access list of its own, and a default list of the directory that
  // the old file never had: the saved file has the first and not the other.
  writeConfig(kConfig);
  ASSERT_EQ(::chmod(configPath().c_str(), 0640), 0);
  ASSERT_TRUE(setfacl("-m u:4321:r", configPath()));
  ASSERT_TRUE(setfacl("-d -m u:4322:rwx", dir()));
  const std::string before = facl(configPath());
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  EXPECT_EQ(facl(configPath()), before);

  // Without a list of its own, none after the save either.
  writeConfig(kConfig);
  ASSERT_TRUE(setfacl("-b", configPath()));
  ASSERT_EQ(::chmod(configPath().c_str(), 0600), 0);
  const std::string plain = facl(configPath());
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  EXPECT_EQ(facl(configPath()), plain);
  EXPECT_EQ(plain.find("4322"), std::string::npos);
}

TEST_F(SavedRights, ANewFileGetsWhatAnyNewFileInItsDirectoryGets) {
  ASSERT_TRUE(setfacl("-d -m u:4322:rw", dir()));
  const int made = ::open((dir() + "/by-open").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(made, 0);
  ::close(made);
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  EXPECT_EQ(facl(configPath()), facl(dir() + "/by-open"));
}

TEST_F(SavedRights, TheLockFileLetsInTheWritersOnly) {
  const struct {
    unsigned configMode;
    const char* acl;  // for setfacl -m, or empty
    unsigned lockMode;
    const char* lockAcl;  // what getfacl shows of the lock's named entries
  } cases[] = {
      {0644, "", 0600, ""},
      {0600, "", 0600, ""},
      {0664, "", 0660, ""},
      {0620, "", 0660, ""},
      {0666, "", 0666, ""},
      // A user the list lets only read is refused by name, not let in as a
      // member of a group that writes.
      {0644, "u:4321:rw,u:4322:r", 0660, "user:4321:rw-\nuser:4322:---\n"},
      {0664, "u:4322:r", 0660, "user:4322:---\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configMode);
    std::filesystem::remove(lockPath());
    writeConfig(kConfig);
    ASSERT_EQ(::chmod(configPath().c_str(), c.configMode), 0);
    if (*c.acl != '\0') {
      ASSERT_TRUE(setfacl("-m " + std::string(c.acl), configPath()));
    }
    EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
    struct stat st {};
    ASSERT_EQ(::stat(lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.lockMode);
    const std::string lockFacl = facl(lockPath());
    std::string named;
    std::size_t at = 0;
    while ((at = lockFacl.find("user:", at)) != std::string::npos) {
      const std::size_t end = lockFacl.find('\n', at);
      if (lockFacl.compare(at, 6, "user::") != 0) named += lockFacl.substr(at, end - at + 1);
      at = end;
    }
    EXPECT_EQ(named, c.lockAcl) << lockFacl;
    ASSERT_TRUE(setfacl("-b", configPath()));
  }
}

TEST_F(SafeFiles, ALockThatDoesNotFitIsReplacedAndTheFileThereIsKept) {
  // A lock file of other rights than the configuration's calls for, and a
  // hard link to another file at the lock's name, of other rights or of
  // the lock's: none is used, changed or truncated; the name gets a new,
  // empty lock of one link, of the rights a lock of this file gets.
  const struct {
    const char* what;
    bool linked;  // the file there has another name
    unsigned mode;
  } cases[] = {
      {"another mode", false, 0640}, {"a hard link", true, 0640}, {"a hard link of fitting rights", true, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeConfig(kConfig);
    ASSERT_EQ(::chmod(configPath().c_str(), 0644), 0);
    fs::remove(lockPath());
    fs::remove(dir_.file("mine"));
    const std::string there = c.linked ? dir_.file("mine") : lockPath();
    writeText(there, "someone's\n");
    ASSERT_EQ(::chmod(there.c_str(), c.mode), 0);
    if (c.linked) fs::create_hard_link(there, lockPath());
    const int old = ::open(lockPath().c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
    EXPECT_EQ(configText(), kConfigAt7);
    struct stat was {};
    ASSERT_EQ(::fstat(old, &was), 0);
    char bytes[32] = {};
    EXPECT_EQ(::pread(old, bytes, sizeof bytes, 0), 10);
    ::close(old);
    EXPECT_STREQ(bytes, "someone's\n");
    EXPECT_EQ(was.st_mode & 07777, c.mode);
    EXPECT_EQ(was.st_nlink, c.linked ? 1u : 0u);
    struct stat now {};
    ASSERT_EQ(::lstat(lockPath().c_str(), &now), 0);
    EXPECT_NE(now.st_ino, was.st_ino);
    EXPECT_TRUE(S_ISREG(now.st_mode));
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_EQ(now.st_nlink, 1u);
    EXPECT_EQ(now.st_size, 0);
    if (c.linked) {
      EXPECT_EQ(readText(there), "someone's\n");
    }
  }
  EXPECT_EQ(names(), (std::vector<std::string>{".wrenfold.ini.lock", "wrenfold.ini"}));
}

TEST_F(SafeFiles, AReplacementOfTheLockThatAKilledSaveLeftIsFinished) {
  // A save killed while replacing a lock that does not fit leaves its new
  // lock under the old file's claim name, beside the old lock. The next
  // save takes it over where it fits, and makes another where it does not;
  // either way only the configuration and one lock remain.
  const struct {
    unsigned claimMode;
    bool used;
  } cases[] = {{0600, true}, {0644, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.claimMode);
    writeConfig(kConfig);
    ASSERT_EQ(::chmod(configPath().c_str(), 0644), 0);
    fs::remove(lockPath());
    writeText(lockPath(), "");
    ASSERT_EQ(::chmod(lockPath().c_str(), 0666), 0);
    struct stat old {};
    ASSERT_EQ(::stat(lockPath().c_str(), &old), 0);
    char identity[64];
    std::snprintf(identity, sizeof identity, ".lock.%llx.%llx", static_cast<unsigned long long>(old.st_dev),
                  static_cast<unsigned long long>(old.st_ino));
    const std::string claim = dir() + "/.wrenfold.ini" + identity;
    writeText(claim, "");
    ASSERT_EQ(::chmod(claim.c_str(), c.claimMode), 0);
    // Kept open, so that its identity is not given to a new file.
    const int left = ::open(claim.c_str(), O_RDONLY);
    ASSERT_GE(left, 0);
    EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
    EXPECT_EQ(configText(), kConfigAt7);
    struct stat was {};
    ASSERT_EQ(::fstat(left, &was), 0);
    ::close(left);
    struct stat now {};
    ASSERT_EQ(::stat(lockPath().c_str(), &now), 0);
    EXPECT_EQ(now.st_ino == was.st_ino, c.used);
    EXPECT_EQ(was.st_nlink, c.used ? 1u : 0u);
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_EQ(names(), (std::vector<std::string>{".wrenfold.ini.lock", "wrenfold.ini"}));
  }
}

// What may stand at a name the sweep looks at.
enum class Left { File, OtherOwnersFile, Link, HardLink, Directory, Fifo };

struct TempCase {
  const char* name;
  Left what;
  bool removed;
};

// A save names its temporary file only under the lock, which the sweeping
// save holds: every regular file of the exact pattern is a killed save's,
// whoever's and however new (another writer's too), and goes. Nothing else
// does: not another name, nor a link (whose target stays as it is), a file
// with other names, or anything but a regular file.
TEST_F(SafeFiles, TheSweepRemovesOnlyWhatAKilledSaveLeft) {
  const bool root = ::geteuid() == 0;
  const std::vector<TempCase> cases = {
      {".wrenfold.ini.tmp-Ab3dEf6hIj9k", Left::File, true},
      {".wrenfold.ini.tmp-Zz0zZz0zZz0z", Left::File, true},
      {".wrenfold.ini.tmp-0ther0wner12", Left::OtherOwnersFile, true},
      {".wrenfold.ini.tmp-notes", Left::File, false},
      {".wrenfold.ini.tmp-backup1234567", Left::File, false},
      {".wrenfold.ini.tmp-Ab3dEf6hIj9", Left::File, false},
      {".other.ini.tmp-Ab3dEf6hIj9k", Left::File, false},
      {".wrenfold.ini.tmp-Link3dEf6hIj", Left::Link, false},
      {".wrenfold.ini.tmp-HardL1nk6hIj", Left::HardLink, false},
      {".wrenfold.ini.tmp-D1rect0ry123", Left::Directory, false},
      {".wrenfold.ini.tmp-F1f0F1f0F1f0", Left::Fifo, false},
  };
  writeConfig(kConfig);
  const std::string kept = dir_.file("kept.txt");
  writeText(kept, "someone's\n");
  for (const TempCase& c : cases) {
    if (c.what == Left::OtherOwnersFile && !root) continue;
    const std::string path = dir() + "/" + c.name;
    switch (c.what) {
      case Left::File:
      case Left::OtherOwnersFile:
        writeText(path, "left behind");
        break;
      case Left::Link:
        fs::create_symlink(kept, path);
        break;
      case Left::HardLink:
        fs::create_hard_link(kept, path);
        break;
      case Left::Directory:
        fs::create_directory(path);
        break;
      case Left::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    }
    if (c.what == Left::OtherOwnersFile) {
      ASSERT_EQ(::lchown(path.c_str(), 4321, 4321), 0);
    }
  }
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  EXPECT_EQ(configText(), kConfigAt7);
  for (const TempCase& c : cases) {
    if (c.what == Left::OtherOwnersFile && !root) continue;
    EXPECT_EQ(!fs::exists(fs::symlink_status(dir() + "/" + c.name)), c.removed) << c.name;
  }
  EXPECT_EQ(readText(kept), "someone's\n");
  EXPECT_EQ(fs::hard_link_count(kept), 2u);
}

// The sweep reads the whole listing of a directory that holds many other
// files, whose names take many pieces of it.
TEST_F(SafeFiles, TheSweepFindsWhatAKilledSaveLeftAmongManyFiles) {
  writeConfig(kConfig);
  std::vector<std::string> stale;
  for (int i = 0; i < 3000; ++i) {
    const std::string other = dir() + "/another-program-keeps-a-file-of-a-rather-long-name-" + std::to_string(i);
    writeText(other, "kept");
    if (i % 100 != 0) continue;
    char letters[13];
    std::snprintf(letters, sizeof letters, "Stale%07d", i);
    const std::string path = dir() + "/.wrenfold.ini.tmp-" + letters;
    writeText(path, "left behind");
    stale.push_back(path);
  }
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  for (const std::string& path : stale) EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_EQ(names().size(), 3000u + 2u);  // the others, the configuration and its lock
}

#endif

}  // namespace
