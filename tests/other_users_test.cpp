// SPDX-License-Identifier: MIT
// Saves on a shared machine, as other users make them: a group member who
// may write the configuration's directory, one who may write the file but
// not the directory, a user the access list lets only read, a stranger.
// Each runs the editing program through setpriv, with users and a group
// that exist only as numbers; the cases need root and are skipped without.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "access_lists.h"
#include "config/tool_access.h"
#include "ini_lines.h"
#include "iniconf.h"
#include "inistore/save_journal.h"
#include "records.h"
#include "temp_dir.h"

#if !defined(INICONF_TOOL)
#define INICONF_TOOL ""  // no tool built: its messages are not looked at
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::readText;
using testing_support::setfacl;
using testing_support::writeText;

constexpr unsigned kOwner = 4001;
constexpr unsigned kMember = 4002;    // of kGroup
constexpr unsigned kListed = 4003;    // may write through the access list
constexpr unsigned kReadOnly = 4004;  // may only read, through the access list
constexpr unsigned kStranger = 4005;
constexpr unsigned kGroup = 4242;

constexpr const char* kConfig = "[GPIB-CONFIG]\nSRQPollTime=250\nBoard1=1\nBoard2=1\n";

class OtherUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "runs programs as other users through setpriv, which needs root";
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not installed";
    ::setenv("VXIPNPPATH", dir_.path().c_str(), 1);
    fs::permissions(dir_.path(), fs::perms(0755));
    fs::create_directories(dir());
    fs::permissions(dir_.file("win95"), fs::perms(0755));
    if (run(kStranger, {}, INICONF_EDITOR).status == 127) GTEST_SKIP() << "the editor cannot run as another user here";
  }

  std::string dir() const { return dir_.file("win95/Ambrel"); }
  std::string config() const { return dir() + "/wrenfold.ini"; }
  std::string lock() const { return dir() + "/.wrenfold.ini.lock"; }

  struct Run {
    int status;
    std::string out;
  };
  // The start of a command line that runs the rest as the user, with the
  // groups given and no others.
  static std::string asUser(unsigned uid, const std::vector<unsigned>& groups) {
    std::string list;
    for (const unsigned g : groups) list += (list.empty() ? "" : ",") + std::to_string(g);
    return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
           (list.empty() ? " --clear-groups" : " --groups=" + list);
  }
  // Runs `command` as the user, with the groups given.
  Run run(unsigned uid, const std::vector<unsigned>& groups, const std::string& command) {
    const std::string out = dir_.file("out-" + std::to_string(uid) + ".txt");
    const std::string line = asUser(uid, groups) + " " + command + " >\"" + out + "\" 2>/dev/null";
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out)};
  }
  Run edit(unsigned uid, const std::vector<unsigned>& groups, const std::string& ops) {
    return run(uid, groups, std::string(INICONF_EDITOR) + " " + ops);
  }
  // Runs the commands at once in the background and waits for them all.
  void atOnce(const std::vector<std::string>& commands) {
    std::string script;
    for (const std::string& c : commands) script += c + " & ";
    ASSERT_EQ(std::system(("sh -c '" + script + "wait'").c_str()), 0);
  }
  std::string as(unsigned uid, const std::vector<unsigned>& groups, const std::string& ops) const {
    return asUser(uid, groups) + " " + INICONF_EDITOR + " " + ops + " >/dev/null 2>&1";
  }
  static struct stat statOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
  }
  // A configuration of the owner's, shared with the group.
  void shareConfig(unsigned mode) {
    writeText(config(), kConfig);
    ASSERT_EQ(::chown(config().c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(config().c_str(), mode), 0);
  }

  testing_support::TempDir dir_;
};

TEST_F(OtherUsers, AWriterWhoIsNotTheOwnerNeverMakesTheFileTheirs) {
  // A directory the group may write in: a new file could be made, but it
  // would be the member's; the file is rewritten in place instead.
  ASSERT_EQ(::chown(dir().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 0775), 0);
  shareConfig(0664);
  const bool lists = setfacl("-m u:" + std::to_string(kListed) + ":rw", config());
  const ino_t inode = statOf(config()).st_ino;
  EXPECT_EQ(edit(kMember, {kGroup}, "set 1 7").status, 0);
  if (lists) {
    EXPECT_EQ(edit(kListed, {}, "board 1 0").status, 0);
  }
  const struct stat st = statOf(config());
  EXPECT_EQ(st.st_uid, kOwner);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(readText(config()), lists ? "[GPIB-CONFIG]\nSRQPollTime=7\nBoard1=0\nBoard2=1\n"
                                      : "[GPIB-CONFIG]\nSRQPollTime=7\nBoard1=1\nBoard2=1\n");
  // The owner reads and saves it as before.
  EXPECT_EQ(edit(kOwner, {}, "board 2 0").status, 0);
  EXPECT_NE(readText(config()).find("Board2=0"), std::string::npos);
}

TEST_F(OtherUsers, OnlyThoseWhoMayWriteTheFileCanTakeOrBlockItsLock) {
  // flock(1) opens for reading, as any program that means to hold the lock
  // for ever would. A reader through the list is refused by name even where
  // its group may write; the group and a stranger where they may not.
  const struct {
    unsigned mode;
    std::vector<unsigned> refused;
    std::vector<unsigned> allowed;
  } cases[] = {
      {0644, {kReadOnly, kMember, kStranger}, {}},
      {0664, {kReadOnly, kStranger}, {kMember}},
  };
  ASSERT_EQ(::chown(dir().c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove(lock());
    if (fs::exists(config())) setfacl("-b", config());  // the last case's list goes
    shareConfig(c.mode);
    if (!setfacl("-m u:" + std::to_string(kReadOnly) + ":r", config())) GTEST_SKIP() << "no access lists here";
    // The owner's first save makes the lock.
    ASSERT_EQ(edit(kOwner, {}, "set 1 7").status, 0);
    ASSERT_TRUE(fs::exists(lock()));
    // The reader and the member are in the group; the stranger is not.
    const auto groupsOf = [](unsigned uid) { return uid == kStranger ? std::vector<unsigned>{} : std::vector{kGroup}; };
    for (const unsigned uid : c.refused) {
      EXPECT_NE(run(uid, groupsOf(uid), "flock -n -x \"" + lock() + "\" true").status, 0) << uid;
    }
    for (const unsigned uid : c.allowed) {
      EXPECT_EQ(run(uid, groupsOf(uid), "flock -n -x \"" + lock() + "\" true").status, 0) << uid;
    }
    EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=7\nBoard1=1\nBoard2=1\n");
  }
}

TEST_F(OtherUsers, OnlyAWriterMakesTheLock) {
  // A directory anyone may make files in, and a file only its owner may
  // write: a stranger's save makes no lock of its own, which would be
  // theirs to hold.
  ASSERT_EQ(::chmod(dir().c_str(), 0777), 0);
  shareConfig(0644);
  const Run r = edit(kStranger, {}, "set 1 9");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(lock()));
  EXPECT_EQ(readText(config()), kConfig);
  EXPECT_EQ(edit(kOwner, {}, "set 1 7").status, 0);
}

TEST_F(OtherUsers, ALockThatLetsInOthersThanTheWritersIsReplacedAndSaversStillExclude) {
  // The group may write the file and the directory, but another user set
  // the lock file to mode 000 and holds it. Twenty editors at once, ten
  // members rewriting the file in place and ten of root's replacing it,
  // replace the lock between them without waiting for its holder, and each
  // saves in turn: every change is in the file.
  ASSERT_EQ(::chown(dir().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 0775), 0);
  shareConfig(0664);
  writeText(lock(), "");
  ASSERT_EQ(::chown(lock().c_str(), kStranger, kStranger), 0);
  ASSERT_EQ(::chmod(lock().c_str(), 0000), 0);
  const int planted = ::open(lock().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(planted, 0);
  ASSERT_EQ(::flock(planted, LOCK_EX | LOCK_NB), 0);
  std::vector<std::string> editors;
  for (int i = 0; i < 10; ++i) {
    editors.push_back(as(kMember, {kGroup}, "add GPIB0::" + std::to_string(i + 1) + "::INSTR -"));
    editors.push_back(as(0, {}, "add GPIB1::" + std::to_string(i + 1) + "::INSTR -"));
  }
  atOnce(editors);
  struct stat old {};
  ASSERT_EQ(::fstat(planted, &old), 0);
  ::close(planted);
  const std::string text = readText(config());
  for (int i = 0; i < 10; ++i) {
    for (const char* board : {"GPIB0::", "GPIB1::"}) {
      const std::string name = std::string(board) + std::to_string(i + 1) + "::INSTR";
      EXPECT_NE(text.find("=" + name + "\n"), std::string::npos) << name;
    }
  }
  const std::vector<std::string> table = testing_support::entriesIn(text, "GPIB-RSRC-ALIAS");
  EXPECT_EQ(std::count(table.begin(), table.end(), "NumOfResources=20"), 1);
  // The planted file is left as it was, without its name.
  EXPECT_EQ(old.st_mode & 07777, 0u);
  EXPECT_EQ(old.st_uid, kStranger);
  EXPECT_EQ(old.st_nlink, 0u);
  const struct stat st = statOf(lock());
  EXPECT_TRUE(st.st_uid == kMember || st.st_uid == 0) << st.st_uid;
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(run(kMember, {kGroup}, "flock -n -x \"" + lock() + "\" true").status, 0);
  EXPECT_NE(run(kStranger, {}, "flock -n -x \"" + lock() + "\" true").status, 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // No claim and no temporary file is left; the journal is the one that
  // saves of a file that others may write keep ready for in-place saves.
  EXPECT_EQ(left, (std::vector<std::string>{".wrenfold.ini.journal", ".wrenfold.ini.lock", "wrenfold.ini"}));
}

TEST_F(OtherUsers, AUserTakenOffTheListWhoHoldsTheOldLockDelaysNoSave) {
  // The owner's file, which the listed user may write and the reader only
  // read; the owner's save makes the lock. The listed user holds it, and
  // is taken off the list before the owner's next save, or while it waits
  // for her: that save replaces the lock rather than wait for her (it
  // would fail after its deadline), and the new one lets neither her nor
  // the reader in.
  ASSERT_EQ(::chown(dir().c_str(), kOwner, kOwner), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  for (const bool duringTheWait : {false, true}) {
    SCOPED_TRACE(duringTheWait ? "taken off while the save waits" : "taken off before the save");
    fs::remove(lock());
    writeText(config(), kConfig);
    ASSERT_EQ(::chown(config().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(config().c_str(), 0644), 0);
    if (!setfacl("-m u:" + std::to_string(kListed) + ":rw,u:" + std::to_string(kReadOnly) + ":r", config()))
      GTEST_SKIP() << "no access lists here";
    ASSERT_EQ(edit(kOwner, {}, "set 1 7").status, 0);
    ASSERT_EQ(run(kListed, {}, "flock -n -x \"" + lock() + "\" true").status, 0);
    // The holder runs while the file `running` is there.
    const std::string running = dir_.file("running");
    const std::string pid = dir_.file("holder.pid");
    const std::string holder = dir_.file("holder.sh");
    writeText(running, "");
    writeText(holder,
              "exec flock -x \"" + lock() + "\" sh -c 'while [ -e \"" + running + "\" ]; do sleep 0.05; done'\n");
    ASSERT_EQ(std::system((asUser(kListed, {}) + " sh \"" + holder + "\" & echo $! >\"" + pid + "\"").c_str()), 0);
    // Held once root cannot take it either.
    bool held = false;
    for (int i = 0; i < 400 && !held; ++i) {
      held = std::system(("flock -n -x \"" + lock() + "\" true").c_str()) != 0;
      if (!held) ::usleep(25 * 1000);
    }
    ASSERT_TRUE(held);
    const std::string revoke = "setfacl -x u:" + std::to_string(kListed) + " \"" + config() + "\"";
    const std::string out = dir_.file("saved.txt");
    // The save's status lands in `out` when it ends; in the second case the
    // list changes a moment after the save has begun to wait.
    const std::string save = asUser(kOwner, {}) + " " + INICONF_EDITOR + " set 1 9 >\"" + out + ".part\" 2>/dev/null";
    const std::string script =
        duringTheWait ? "(" + save + "; mv \"" + out + ".part\" \"" + out + "\") & sleep 0.3; " + revoke + "; wait"
                      : revoke + "; " + save + "; mv \"" + out + ".part\" \"" + out + "\"";
    ASSERT_EQ(std::system(("sh -c '" + script + "'").c_str()), 0);
    fs::remove(running);
    EXPECT_EQ(readText(out), "0\n");
    EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=9\nBoard1=1\nBoard2=1\n");
    for (const unsigned uid : {kListed, kReadOnly, kStranger}) {
      EXPECT_NE(run(uid, {}, "flock -n -x \"" + lock() + "\" true").status, 0) << uid;
    }
    // The owner's saves go on with the new lock, the holder gone or not.
    EXPECT_EQ(edit(kOwner, {}, "board 1 0").status, 0);
    EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=9\nBoard1=0\nBoard2=1\n");
    // Gone, or only waiting to be reaped.
    const std::string status = "/proc/" + readText(pid).substr(0, readText(pid).find('\n')) + "/status";
    for (int i = 0; i < 400 && fs::exists(status) && readText(status).find("State:\tZ") == std::string::npos; ++i)
      ::usleep(25 * 1000);
    fs::remove(out);
  }
}

TEST_F(OtherUsers, AGroupMemberSavesOnceTheFileIsSharedAfterRootsFirstSave) {
  // Root's first save makes a lock for root alone; the administrator then
  // gives the file to the group. A member who may make files in the
  // directory replaces the lock and saves; one who may not is told which
  // lock is in the way and what makes it anew, and saves once root has
  // saved again.
  const struct {
    unsigned directoryMode;
    bool memberReplaces;
  } cases[] = {{0775, true}, {0755, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directoryMode);
    fs::remove(lock());
    ASSERT_EQ(::chown(dir().c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(dir().c_str(), c.directoryMode), 0);
    writeText(config(), kConfig);
    ASSERT_EQ(::chown(config().c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(config().c_str(), 0644), 0);
    ASSERT_EQ(edit(0, {}, "set 1 7").status, 0);
    ASSERT_EQ(statOf(lock()).st_mode & 07777, 0600u);
    ASSERT_EQ(::chown(config().c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(config().c_str(), 0664), 0);
    if (c.memberReplaces) {
      EXPECT_EQ(edit(kMember, {kGroup}, "set 1 8").status, 0);
    } else if (*INICONF_TOOL != '\0') {
      const Run r = run(kMember, {kGroup}, std::string("sh -c '") + INICONF_TOOL + " set srq-poll-time 8 2>&1'");
      EXPECT_NE(r.status, 0) << r.out;
      EXPECT_NE(r.out.find(lock()), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("may not make files in " + dir()), std::string::npos) << r.out;
      EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=7\nBoard1=1\nBoard2=1\n");
      ASSERT_EQ(edit(0, {}, "board 2 0").status, 0);
      EXPECT_EQ(edit(kMember, {kGroup}, "set 1 8").status, 0);
    }
    const std::string text = readText(config());
    EXPECT_NE(text.find("SRQPollTime=8\n"), std::string::npos) << text;
    const struct stat st = statOf(config());
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    // Only the writers get in: the group and root, no stranger.
    EXPECT_EQ(run(kMember, {kGroup}, "flock -n -x \"" + lock() + "\" true").status, 0);
    EXPECT_NE(run(kStranger, {}, "flock -n -x \"" + lock() + "\" true").status, 0);
  }
}

TEST_F(OtherUsers, ASaverWhoCannotMakeTheLockFileLeavesTheFileAsItWas) {
  // Neither the file's mode nor the file itself stands in for the lock.
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  writeText(config(), kConfig);
  ASSERT_EQ(::chmod(config().c_str(), 0666), 0);
  const Run r = edit(kMember, {}, "set 1 7");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "-6\n");
  EXPECT_EQ(readText(config()), kConfig);
  EXPECT_EQ(statOf(config()).st_mode & 07777, 0666u);
  EXPECT_FALSE(fs::exists(lock()));
}

TEST_F(OtherUsers, SaversExcludeEachOtherWhateverTheirRightsOnTheDirectory) {
  // Root may make files in the directory; the member may not, and rewrites
  // the file in place. Both use the one lock, which root's save made.
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  writeText(config(), kConfig);
  ASSERT_EQ(::chmod(config().c_str(), 0666), 0);
  ASSERT_EQ(edit(0, {}, "set 1 250").status, 0);
  std::vector<std::string> editors;
  for (int i = 0; i < 10; ++i) {
    editors.push_back(as(kMember, {}, "add GPIB1::" + std::to_string(i + 1) + "::INSTR -"));
    editors.push_back(as(0, {}, "add GPIB2::" + std::to_string(i + 1) + "::INSTR -"));
  }
  atOnce(editors);
  const std::string text = readText(config());
  for (int i = 0; i < 10; ++i) {
    for (const char* board : {"GPIB1::", "GPIB2::"}) {
      const std::string name = std::string(board) + std::to_string(i + 1) + "::INSTR";
      EXPECT_NE(text.find("=" + name + "\n"), std::string::npos) << name;
    }
  }
  const std::vector<std::string> table = testing_support::entriesIn(text, "GPIB-RSRC-ALIAS");
  EXPECT_EQ(std::count(table.begin(), table.end(), "NumOfResources=20"), 1);
  EXPECT_EQ(table.size(), 61u);  // each entry's three keys once, and the count
}

TEST_F(OtherUsers, NoOneElseCanOpenATemporaryFileWhileSavesRun) {
  // The owner's file, which one user may only read and another not at all.
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  writeText(config(), kConfig);
  ASSERT_EQ(::chmod(config().c_str(), 0640), 0);
  if (!setfacl("-m u:" + std::to_string(kReadOnly) + ":r", config())) GTEST_SKIP() << "no access lists here";
  const std::string stop = dir_.file("stop");
  const std::string snoop = std::string(INICONF_SNOOPER) + " \"" + dir() + "\" .wrenfold.ini.tmp- \"" + stop + "\"";
  const std::string readerOut = dir_.file("reader.txt");
  const std::string strangerOut = dir_.file("stranger.txt");
  const auto background = [&](unsigned uid, const std::string& out) {
    return asUser(uid, {}) + " " + snoop + " >\"" + out + "\"";
  };
  std::string saves;
  for (int i = 0; i < 200; ++i) saves += std::string(INICONF_EDITOR) + " set 1 " + std::to_string(i) + " >/dev/null; ";
  const std::string script = background(kReadOnly, readerOut) + " & " + background(kStranger, strangerOut) + " & " +
                             saves + "touch \"" + stop + "\"; wait";
  ASSERT_EQ(std::system(("sh -c '" + script + "'").c_str()), 0);
  // Seen, writable, readable: the reader may never write one, the stranger
  // never even read one.
  unsigned long seen = 0, writable = 0, readable = 0;
  ASSERT_EQ(std::sscanf(readText(readerOut).c_str(), "%lu %lu %lu", &seen, &writable, &readable), 3);
  EXPECT_EQ(writable, 0u);
  ASSERT_EQ(std::sscanf(readText(strangerOut).c_str(), "%lu %lu %lu", &seen, &writable, &readable), 3);
  EXPECT_EQ(writable, 0u);
  EXPECT_EQ(readable, 0u);
  EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=199\nBoard1=1\nBoard2=1\n");
}

// A program of another user, running in the background until it is told
// to stop: its stop file is made and it is waited for on every way out.
class Background {
 public:
  Background(const std::string& command, std::string stop) : stop_(std::move(stop)) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Background() { finish(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool started() const { return pid_ > 0; }
  bool running() {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  // Stops it; gives its exit status.
  int finish() {
    if (pid_ <= 0) return status_;
    writeText(stop_, "");
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  std::string stop_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// The name under which a new lock replaces the lock file `lock`: one for
// each file, made of its device and inode numbers.
std::string claimNameOf(const std::string& lock) {
  struct stat st {};
  ::stat(lock.c_str(), &st);
  char identity[64];
  std::snprintf(identity, sizeof identity, ".%llx.%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return lock + identity;
}

TEST_F(OtherUsers, WhatAUserTakenOffTheListsLeftAtTheClaimNameDelaysNoSave) {
  // The listed user may write the file and make files in its directory.
  // Before she is taken off both lists she plants something at the name
  // under which the lock would be made anew, which it is once she is gone:
  // the owner's next save returns 0 at once, and what she left loses that
  // name only.
  const struct {
    const char* what;
    const char* plant;  // run as her; CLAIM is the claim name
    bool held;          // she keeps flock on it
  } cases[] = {
      {"a file only she may open", "touch CLAIM && chmod 600 CLAIM", false},
      {"a file she holds", "touch CLAIM && chmod 666 CLAIM", true},
      {"a FIFO", "mkfifo CLAIM", false},
      {"a directory with a file in it", "mkdir CLAIM && echo hers >CLAIM/kept", false},
      {"a symbolic link to root's file", "ln -s SECRET CLAIM", false},
  };
  const std::string secret = dir_.file("secret");
  writeText(secret, "root's alone\n");
  const std::string listed = "u:" + std::to_string(kListed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir());
    fs::create_directories(dir());
    ASSERT_EQ(::chown(dir().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    writeText(config(), kConfig);
    ASSERT_EQ(::chown(config().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(config().c_str(), 0644), 0);
    if (!setfacl("-m " + listed + ":rw", config()) || !setfacl("-m " + listed + ":rwx", dir()))
      GTEST_SKIP() << "no access lists here";
    ASSERT_EQ(edit(kOwner, {}, "set 1 7").status, 0);
    const std::string claim = claimNameOf(lock());
    std::string plant = c.plant;
    for (const auto& [word, path] : {std::pair{"CLAIM", claim}, std::pair{"SECRET", secret}}) {
      for (auto at = plant.find(word); at != std::string::npos; at = plant.find(word))
        plant.replace(at, std::strlen(word), "\"" + path + "\"");
    }
    ASSERT_EQ(run(kListed, {}, "sh -c '" + plant + "'").status, 0);
    const std::string stop = dir_.file("stop");
    fs::remove(stop);
    std::optional<Background> holder;
    if (c.held) {
      holder.emplace(asUser(kListed, {}) + " flock -x \"" + claim + "\" sh -c 'while [ ! -e \"" + stop +
                         "\" ]; do sleep 0.05; done'",
                     stop);
      bool held = false;
      for (int i = 0; i < 400 && !held; ++i) {
        held = std::system(("flock -n -x \"" + claim + "\" true").c_str()) != 0;
        if (!held) ::usleep(25 * 1000);
      }
      ASSERT_TRUE(held);
    }
    ASSERT_TRUE(setfacl("-x " + listed, config()));
    ASSERT_TRUE(setfacl("-x " + listed, dir()));
    const Run saved = edit(kOwner, {}, "set 1 9");
    EXPECT_EQ(saved.out, "0\n");
    EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=9\nBoard1=1\nBoard2=1\n");
    EXPECT_NE(run(kListed, {}, "flock -n -x \"" + lock() + "\" true").status, 0);
    EXPECT_EQ(readText(secret), "root's alone\n");
    std::vector<std::string> left;
    std::string aside;
    for (const auto& e : fs::directory_iterator(dir())) {
      const std::string name = e.path().filename().string();
      if (e.is_directory()) aside = name;
      if (!e.is_directory()) left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".wrenfold.ini.journal", ".wrenfold.ini.lock", "wrenfold.ini"}));
    // Her directory keeps what it holds, under another name.
    if (!aside.empty()) {
      EXPECT_EQ(readText(dir() + "/" + aside + "/kept"), "hers\n");
    }
    EXPECT_EQ(!aside.empty(), std::string(c.plant).rfind("mkdir", 0) == 0);
    if (holder) holder->finish();
  }
}

// A lease that `user` holds on `path` until it is dropped: a file's owner
// may take one, and it makes every open of the file for writing fail.
class HeldLease {
 public:
  HeldLease(unsigned user, const std::string& path, std::string stop) : stop_(std::move(stop)) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::signal(SIGIO, SIG_IGN);  // told of each save that wants it
      char leased = ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
      const int fd = leased ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
      [[maybe_unused]] const ssize_t told = ::write(ready[1], &leased, 1);
      while (leased && ::access(stop_.c_str(), F_OK) != 0) ::usleep(10 * 1000);
      ::_exit(0);
    }
    ::close(ready[1]);
    char leased = 0;
    held_ = ::read(ready[0], &leased, 1) == 1 && leased != 0;
    ::close(ready[0]);
  }
  ~HeldLease() { drop(); }
  HeldLease(const HeldLease&) = delete;
  HeldLease& operator=(const HeldLease&) = delete;
  bool held() const { return held_; }
  void drop() {
    if (pid_ <= 0) return;
    writeText(stop_, "");
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::string stop_;
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST_F(OtherUsers, AUserTakenOffTheListsWhoOwnsTheLockOrJournalCannotKeepThemFromBeingOpened) {
  // The listed user's saves made the lock and the journal of her in-place
  // saves, which are hers. Taken off the lists, she holds a lease on one of
  // them: the owner's next save replaces it all the same and returns 0.
  for (const char* which : {"lock", "journal"}) {
    SCOPED_TRACE(which);
    fs::remove_all(dir());
    fs::create_directories(dir());
    ASSERT_EQ(::chown(dir().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    writeText(config(), kConfig);
    ASSERT_EQ(::chown(config().c_str(), kOwner, kOwner), 0);
    ASSERT_EQ(::chmod(config().c_str(), 0644), 0);
    const std::string listed = "u:" + std::to_string(kListed);
    if (!setfacl("-m " + listed + ":rw", config()) || !setfacl("-m " + listed + ":rwx", dir()))
      GTEST_SKIP() << "no access lists here";
    ASSERT_EQ(edit(kListed, {}, "set 1 7").status, 0);
    const std::string path = std::string(which) == "lock" ? lock() : dir() + "/.wrenfold.ini.journal";
    ASSERT_EQ(statOf(path).st_uid, kListed);
    ASSERT_TRUE(setfacl("-x " + listed, config()));
    ASSERT_TRUE(setfacl("-x " + listed, dir()));
    HeldLease lease(kListed, path, dir_.file(std::string("stop-") + which));
    if (!lease.held()) GTEST_SKIP() << "no leases here";
    const Run saved = edit(kOwner, {}, "set 1 9");
    lease.drop();
    EXPECT_EQ(saved.out, "0\n");
    EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=9\nBoard1=1\nBoard2=1\n");
    EXPECT_NE(statOf(path).st_uid, kListed);
    EXPECT_NE(run(kListed, {}, "flock -n -x \"" + lock() + "\" true").status, 0);
  }
}

TEST_F(OtherUsers, InAStickyDirectoryASaverIsToldWhoMayReplaceTheLock) {
  // Only a file's owner may take its name in a directory with the sticky
  // bit. The lock is a listed user's, who is then taken off the lists: the
  // other listed user's save cannot replace it and is told which lock is
  // in the way and whose save makes it anew; root's does.
  if (*INICONF_TOOL == '\0') GTEST_SKIP() << "no tool built";
  ASSERT_EQ(::chown(dir().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 01755), 0);
  writeText(config(), kConfig);
  ASSERT_EQ(::chmod(config().c_str(), 0644), 0);
  const std::string leaving = "u:" + std::to_string(kListed);
  const std::string staying = "u:" + std::to_string(kMember);
  if (!setfacl("-m " + leaving + ":rw," + staying + ":rw", config()) ||
      !setfacl("-m " + leaving + ":rwx," + staying + ":rwx", dir()))
    GTEST_SKIP() << "no access lists here";
  // The listed user's first save makes the lock; in a sticky directory
  // only root or the file's owner makes the journal of an in-place save,
  // which root's save then does.
  edit(kListed, {}, "set 1 7");
  ASSERT_EQ(statOf(lock()).st_uid, kListed);
  ASSERT_EQ(edit(0, {}, "board 2 1").status, 0);
  ASSERT_EQ(edit(kListed, {}, "set 1 7").status, 0);
  ASSERT_EQ(statOf(lock()).st_uid, kListed);
  ASSERT_TRUE(setfacl("-x " + leaving, config()));
  ASSERT_TRUE(setfacl("-x " + leaving, dir()));
  const Run r = run(kMember, {}, std::string("sh -c '") + INICONF_TOOL + " set srq-poll-time 8 2>&1'");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(lock()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("root or by the directory's owner"), std::string::npos) << r.out;
  EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=7\nBoard1=1\nBoard2=1\n");
  EXPECT_EQ(dir_.list("win95/Ambrel"),
            (std::vector<std::string>{".wrenfold.ini.journal", ".wrenfold.ini.lock", "wrenfold.ini"}));
  // Root's save makes the lock anew, for the writers there are now.
  ASSERT_EQ(edit(0, {}, "board 2 0").status, 0);
  EXPECT_NE(statOf(lock()).st_uid, kListed);
  EXPECT_EQ(run(kMember, {}, "flock -n -x \"" + lock() + "\" true").status, 0);
  EXPECT_NE(run(kListed, {}, "flock -n -x \"" + lock() + "\" true").status, 0);
}

TEST_F(OtherUsers, WritersThroughAListedGroupExcludeEachOtherInASetGroupIdDirectory) {
  // The directory gives new files its group, which the configuration's
  // group may only read; a second group may write both through their
  // lists. Its members' saves make the lock and rewrite the file in place,
  // twelve at once: each returns 0 and every alias is in the file, and the
  // lock lets in the writers and keeps the first group out.
  constexpr unsigned kSecondGroup = 4243;
  ASSERT_EQ(::chown(dir().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 02775), 0);
  shareConfig(0640);
  const std::string second = "g:" + std::to_string(kSecondGroup);
  if (!setfacl("-m " + second + ":rw", config()) || !setfacl("-m " + second + ":rwx", dir()))
    GTEST_SKIP() << "no access lists here";
  std::vector<std::pair<std::string, std::string>> saves;  // alias, status file
  std::string script;
  for (int i = 0; i < 12; ++i) {
    const std::string alias = "second" + std::to_string(i);
    const std::string out = dir_.file("status-" + alias);
    saves.emplace_back(alias, out);
    script += asUser(kListed, {kSecondGroup}) + " " + INICONF_EDITOR + " add GPIB0::" + std::to_string(i + 1) +
              "::INSTR " + alias + " >\"" + out + "\" 2>/dev/null & ";
  }
  ASSERT_EQ(std::system(("sh -c '" + script + "wait'").c_str()), 0);
  const std::string text = readText(config());
  for (const auto& [alias, status] : saves) {
    EXPECT_EQ(readText(status), "0\n") << alias;
    EXPECT_NE(text.find("='" + alias + "','"), std::string::npos) << alias;
  }
  EXPECT_EQ(statOf(config()).st_uid, kOwner);
  EXPECT_EQ(run(kStranger, {kSecondGroup}, "flock -n -x \"" + lock() + "\" true").status, 0);
  EXPECT_NE(run(kMember, {kGroup}, "flock -n -x \"" + lock() + "\" true").status, 0);
}

TEST_F(OtherUsers, ManySaversExcludeEachOtherWhileTheLockIsReplaced) {
  // Root and group members save at once, each adding its own alias, while
  // a reader and a stranger try to save beside them; before each round the
  // lock is left as a shared file's lock may be found: fitting, root's own
  // from before the file was shared, set to mode 000, a stranger's of mode
  // 000 held all the while, linked elsewhere too, missing, or with the
  // replacement that a killed save left. Every writer's save returns 0 and every alias is in
  // the file; the others' saves return -6.
  ASSERT_EQ(::chown(dir().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 02775), 0);
  writeText(config(), kConfig);
  ASSERT_EQ(::chown(config().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(config().c_str(), 0664), 0);
  if (!setfacl("-m u:" + std::to_string(kReadOnly) + ":r", config())) GTEST_SKIP() << "no access lists here";
  ASSERT_EQ(edit(0, {}, "set 1 7").status, 0);
  const std::string fitting = dir_.file("fitting-lock");
  ASSERT_EQ(std::system(("cp -a \"" + lock() + "\" \"" + fitting + "\"").c_str()), 0);
  const std::string shell = "sh -c '";
  const char* rounds[] = {
      "fitting",
      "rm -f LOCK && touch LOCK && chmod 600 LOCK",
      "chmod 000 LOCK",
      "rm -f LOCK && touch LOCK && chown 4005:4005 LOCK && chmod 000 LOCK",
      "ln -f LOCK OUTSIDE",
      "rm -f LOCK",
      "cp -a FITTING \"$(CLAIM)\" && chmod 000 LOCK",
  };
  constexpr int kEach = 8;
  std::vector<std::pair<std::string, std::string>> writers;  // alias, status file
  std::vector<std::string> refused;
  for (int round = 0; round < static_cast<int>(std::size(rounds)); ++round) {
    std::string setUp = rounds[round];
    const auto put = [&](const char* word, const std::string& value) {
      for (auto at = setUp.find(word); at != std::string::npos; at = setUp.find(word))
        setUp.replace(at, std::strlen(word), value);
    };
    put("$(CLAIM)", "$(printf \"%s.%x.%x\" LOCK $(stat -c \"%d %i\" LOCK))");
    put("LOCK", lock());
    put("OUTSIDE", dir_.file("outside-" + std::to_string(round)));
    put("FITTING", fitting);
    if (round > 0) {
      ASSERT_EQ(std::system(setUp.c_str()), 0) << setUp;
    }
    // The stranger's lock is held through the round (by root, whom its
    // mode does not keep out).
    const std::string stop = dir_.file("stop");
    const std::string holding = dir_.file("holding");
    fs::remove(stop);
    fs::remove(holding);
    Background holder(round == 3 ? "flock -x \"" + lock() + "\" sh -c 'touch \"" + holding + "\"; while [ ! -e \"" +
                                       stop + "\" ]; do sleep 0.05; done'"
                                 : std::string("true"),
                      stop);
    // The savers start once it holds the lock, not before: a holder that
    // came late would hold the new lock they made.
    for (int wait = 0; round == 3 && !fs::exists(holding) && wait < 30000; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::string> commands;
    const auto save = [&](unsigned uid, const std::vector<unsigned>& groups, const std::string& board,
                          const std::string& alias) {
      const std::string out = dir_.file("status-" + alias);
      commands.push_back(asUser(uid, groups) + " " + INICONF_EDITOR + " add " + board + "::INSTR " + alias + " >\"" +
                         out + "\" 2>/dev/null");
      return out;
    };
    for (int i = 0; i < kEach; ++i) {
      const std::string n = std::to_string(round) + "x" + std::to_string(i);
      writers.emplace_back("root" + n, save(0, {}, "GPIB0::" + std::to_string(i + 1), "root" + n));
      writers.emplace_back("member" + n, save(kMember, {kGroup}, "GPIB1::" + std::to_string(i + 1), "member" + n));
      if (i % 4 == 0) {
        refused.push_back(save(kReadOnly, {}, "GPIB2::" + std::to_string(i + 1), "reader" + n));
        refused.push_back(save(kStranger, {}, "GPIB3::" + std::to_string(i + 1), "stranger" + n));
      }
    }
    std::string script;
    for (const std::string& c : commands) script += c + " & ";
    ASSERT_EQ(std::system((shell + script + "wait'").c_str()), 0);
    holder.finish();
  }
  const std::string text = readText(config());
  for (const auto& [alias, status] : writers) {
    EXPECT_EQ(readText(status), "0\n") << alias;
    EXPECT_NE(text.find("='" + alias + "','"), std::string::npos) << alias;
  }
  for (const std::string& status : refused) EXPECT_EQ(readText(status), "-6\n") << status;
  const struct stat st = statOf(lock());
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_NE(run(kReadOnly, {kGroup}, "flock -n -x \"" + lock() + "\" true").status, 0);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".wrenfold.ini.journal", ".wrenfold.ini.lock", "wrenfold.ini"}));
}

// The save's path leads through root's link in a directory that a group
// member may write, and she keeps exchanging a link of her own, which leads
// to a root-only file, with it.
struct SwappedLink {
  const char* what;
  const char* path;     // the save's path, in the case's directory
  const char* link;     // root's link in shared/, and where it leads
  const char* to;       //
  const char* other;    // hers in shared/, and where it leads
  const char* otherTo;  //
  const char* entry;    // a link of root's to shared/`link` on the way, or null
};

TEST_F(OtherUsers, TheLinkThatIsCheckedIsTheLinkThatIsFollowed) {
  const SwappedLink cases[] = {
      {"a directory on the way", "shared/current/wrenfold.ini", "current", "mine", "other", "safe", nullptr},
      {"the file itself", "shared/current.ini", "current.ini", "mine/wrenfold.ini", "other.ini", "safe/wrenfold.ini",
       nullptr},
      {"reached through another link", "entry/wrenfold.ini", "current", "mine", "other", "safe", "entry"},
  };
  constexpr int kSaves = 300;
  int number = 0;
  for (const SwappedLink& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "race" + std::to_string(number++);
    const std::string base = dir_.file(name);
    const std::string shared = base + "/shared";
    for (const char* d : {"", "/shared", "/mine", "/safe"}) fs::create_directories(base + d);
    fs::permissions(base, fs::perms(0755));
    fs::permissions(base + "/mine", fs::perms(0755));
    ASSERT_EQ(::chown(shared.c_str(), 0, kGroup), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
    ASSERT_EQ(::chmod((base + "/safe").c_str(), 0700), 0);
    const std::string secret = base + "/safe/wrenfold.ini";
    writeText(secret, "root's alone\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    writeText(base + "/mine/wrenfold.ini", kConfig);
    fs::create_symlink(base + "/" + c.to, shared + "/" + c.link);
    fs::create_symlink(base + "/" + c.otherTo, shared + "/" + c.other);
    ASSERT_EQ(::lchown((shared + "/" + c.other).c_str(), kMember, kMember), 0);
    if (c.entry != nullptr) fs::create_symlink(shared + "/" + c.link, base + "/" + c.entry);
    const struct stat before = statOf(secret);
    const struct stat safeBefore = statOf(base + "/safe");

    const std::string ready = shared + "/ready";
    const std::string out = base + "/swaps.txt";
    Background swapper(asUser(kMember, {kGroup}) + " " + INICONF_SWAPPER + " \"" + shared + "\" " + c.link + " " +
                           c.other + " \"" + ready + "\" \"" + base + "/stop\" >\"" + out + "\"",
                       base + "/stop");
    ASSERT_TRUE(swapper.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(ready) && swapper.running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!fs::exists(ready) && swapper.finish() == 4) GTEST_SKIP() << "this file system cannot exchange two names";
    ASSERT_TRUE(fs::exists(ready)) << "the swapper did not start";

    // Each save either reaches root's own file or is refused: never the
    // other.
    const std::string path = base + "/" + c.path;
    int saved = 0;
    int refused = 0;
    for (int i = 0; i < kSaves; ++i) {
      CfgHandle* handle = nullptr;
      ASSERT_EQ(config::openConfigAt(path.c_str(), &handle), config::Status::Ok);
      const std::uint32_t poll = 1000 + static_cast<std::uint32_t>(i);
      ASSERT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, poll), CFG_SUCCESS);
      platform::IoError why;
      if (config::closeConfig(handle, &why) == config::Status::Ok) {
        ++saved;
        EXPECT_NE(readText(base + "/mine/wrenfold.ini").find("SRQPollTime=" + std::to_string(poll) + "\n"),
                  std::string::npos);
      } else {
        ++refused;
        EXPECT_NE(why.reason.find("symbolic link of another user"), std::string::npos) << why.text();
      }
    }
    ASSERT_EQ(swapper.finish(), 0);
    EXPECT_GT(std::stol(readText(out)), 0);
    const struct stat after = statOf(secret);
    EXPECT_EQ(readText(secret), "root's alone\n");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    // Nothing was made there either: no lock, no temporary file.
    const struct stat safeAfter = statOf(base + "/safe");
    EXPECT_EQ(safeAfter.st_mtim.tv_sec, safeBefore.st_mtim.tv_sec);
    EXPECT_EQ(safeAfter.st_mtim.tv_nsec, safeBefore.st_mtim.tv_nsec);
    EXPECT_EQ(dir_.list(name + "/safe"), std::vector<std::string>{"wrenfold.ini"});
    RecordProperty("saved_" + name, saved);
    RecordProperty("refused_" + name, refused);
  }
}

// A journal that says a rewrite to `text` is in progress, as a writer
// leaves it once the text is flushed and before the file is touched.
std::string journalOf(const std::string& text, const std::string& old) {
  inistore::JournalHeader header;
  header.sequence = 7;
  header.state = inistore::JournalState::Forward;
  header.newLength = text.size();
  header.newSum = inistore::journalChecksum(text);
  header.oldLength = old.size();
  header.oldSum = inistore::journalChecksum(old);
  return inistore::encodeJournalHeader(header) + text + old;
}

// The bytes a reader of the library gets.
std::string libraryRead(const std::string& path) {
  CfgHandle* handle = nullptr;
  if (config::openConfigAt(path.c_str(), &handle) != config::Status::Ok) return "(open failed)";
  std::string text(config::loadedText(handle));
  config::discardConfig(handle);
  return text;
}

TEST_F(OtherUsers, ShareChangesTheRightsOfTheFileItLockedAndNoOther) {
  if (std::string(INICONF_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
  // Root shares the file through its own link in a directory the group may
  // write, where a member keeps exchanging a link of hers, which leads to a
  // root-only directory, with it: whatever share changes is root's file and
  // its directory, never hers.
  const std::string base = dir_.file("sharing");
  const std::string shared = base + "/shared";
  for (const char* d : {"", "/shared", "/mine", "/safe"}) fs::create_directories(base + d);
  fs::permissions(base, fs::perms(0755));
  ASSERT_EQ(::chown(shared.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
  ASSERT_EQ(::chmod((base + "/safe").c_str(), 0700), 0);
  const std::string secret = base + "/safe/wrenfold.ini";
  writeText(secret, "root's alone\n");
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  writeText(base + "/mine/wrenfold.ini", kConfig);
  fs::create_symlink(base + "/mine", shared + "/current");
  fs::create_symlink(base + "/safe", shared + "/other");
  ASSERT_EQ(::lchown((shared + "/other").c_str(), kMember, kMember), 0);
  const std::string ready = shared + "/ready";
  Background swapper(asUser(kMember, {kGroup}) + " " + INICONF_SWAPPER + " \"" + shared + "\" current other \"" +
                         ready + "\" \"" + base + "/stop\" >/dev/null",
                     base + "/stop");
  ASSERT_TRUE(swapper.started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(ready) && swapper.running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!fs::exists(ready) && swapper.finish() == 4) GTEST_SKIP() << "this file system cannot exchange two names";
  ASSERT_TRUE(fs::exists(ready)) << "the swapper did not start";
  const std::string command = std::string("\"") + INICONF_TOOL + "\" --file \"" + shared +
                              "/current/wrenfold.ini\" share --group " + std::to_string(kGroup) + " >/dev/null 2>&1";
  int shares = 0;
  for (int i = 0; i < 100; ++i) shares += std::system(command.c_str()) == 0 ? 1 : 0;
  ASSERT_EQ(swapper.finish(), 0);
  EXPECT_GT(shares, 0);
  EXPECT_EQ(statOf(base + "/safe").st_mode & 07777, 0700u);
  EXPECT_EQ(statOf(base + "/safe").st_gid, 0u);
  EXPECT_EQ(statOf(secret).st_mode & 07777, 0600u);
  EXPECT_EQ(statOf(secret).st_gid, 0u);
  EXPECT_EQ(statOf(base + "/mine").st_mode & 07777, 02775u);
}

TEST_F(OtherUsers, AMemberSavesInPlaceOnlyThroughAJournalThatASaverWhoMayMadeForHer) {
  // Root's directory, a file the group may write, and a lock for the
  // group's writers, but no journal yet: the member may make neither, so
  // her save fails and leaves the file as it was.
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  shareConfig(0664);
  ASSERT_EQ(::chown(config().c_str(), 0, kGroup), 0);
  ASSERT_EQ(edit(0, {}, "set 1 7").status, 0);
  fs::remove(dir() + "/.wrenfold.ini.journal");
  const std::string before = readText(config());
  EXPECT_EQ(edit(kMember, {kGroup}, "set 1 8").out, "-6\n");
  EXPECT_EQ(readText(config()), before);
  // Root's next save makes it; then hers goes in place.
  ASSERT_EQ(edit(0, {}, "set 1 9").status, 0);
  ASSERT_TRUE(fs::exists(dir() + "/.wrenfold.ini.journal"));
  const ino_t inode = statOf(config()).st_ino;
  EXPECT_EQ(edit(kMember, {kGroup}, "set 1 10").status, 0);
  EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=10\nBoard1=1\nBoard2=1\n");
  EXPECT_EQ(statOf(config()).st_ino, inode);
  EXPECT_EQ(statOf(config()).st_uid, 0u);
}

TEST_F(OtherUsers, AJournalLinkedElsewhereIsReplacedByTheNextSaveOfRoot) {
  // A member links the journal into a directory of her own: no one uses
  // a journal of other links, so the other members' saves in place fail
  // until root's next save puts a new journal at its name, which her link
  // does not reach.
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  shareConfig(0664);
  ASSERT_EQ(::chown(config().c_str(), 0, kGroup), 0);
  ASSERT_EQ(edit(0, {}, "set 1 7").status, 0);
  const std::string journal = dir() + "/.wrenfold.ini.journal";
  const std::string hers = dir_.file("hers");
  fs::create_directories(hers);
  ASSERT_EQ(::chmod(hers.c_str(), 0777), 0);
  ASSERT_EQ(run(kMember, {kGroup}, "ln \"" + journal + "\" \"" + hers + "/kept\"").status, 0);
  ASSERT_EQ(statOf(journal).st_nlink, 2u);
  ASSERT_EQ(edit(0, {}, "set 1 8").status, 0);
  EXPECT_EQ(statOf(journal).st_nlink, 1u);
  EXPECT_NE(statOf(journal).st_ino, statOf(hers + "/kept").st_ino);
  EXPECT_EQ(edit(kListed, {kGroup}, "set 1 9").status, 0);
  EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=9\nBoard1=1\nBoard2=1\n");
}

TEST_F(OtherUsers, InAStickyDirectoryEveryoneFollowsTheSameJournal) {
  // A directory the group may write whose sticky bit keeps each one's names
  // theirs: a journal a member made there would be followed by no one but
  // her (readers would read her rewrites half done), so she makes none,
  // and saves in place once the file's owner's save has made it.
  ASSERT_EQ(::chown(dir().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(dir().c_str(), 01775), 0);
  shareConfig(0664);
  const std::string journal = dir() + "/.wrenfold.ini.journal";
  const std::string before = readText(config());
  EXPECT_EQ(edit(kMember, {kGroup}, "set 1 8").out, "-6\n");
  EXPECT_EQ(readText(config()), before);
  EXPECT_FALSE(fs::exists(journal));
  ASSERT_EQ(edit(kOwner, {kGroup}, "set 1 9").status, 0);
  ASSERT_TRUE(fs::exists(journal));
  EXPECT_EQ(statOf(journal).st_uid, kOwner);
  const ino_t inode = statOf(config()).st_ino;
  EXPECT_EQ(edit(kMember, {kGroup}, "set 1 10").status, 0);
  EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=10\nBoard1=1\nBoard2=1\n");
  EXPECT_EQ(statOf(config()).st_ino, inode);
  EXPECT_EQ(statOf(journal).st_uid, kOwner);

  // One that another user put there, which no one follows and only she
  // or root may remove, root's next save replaces.
  fs::remove(journal);
  writeText(journal, "");
  ASSERT_EQ(::chown(journal.c_str(), kListed, kListed), 0);
  EXPECT_EQ(edit(kMember, {kGroup}, "set 1 11").out, "-6\n");
  ASSERT_EQ(edit(0, {}, "set 1 12").status, 0);
  EXPECT_EQ(statOf(journal).st_uid, 0u);
  const ino_t rootsSave = statOf(config()).st_ino;
  EXPECT_EQ(edit(kMember, {kGroup}, "set 1 13").status, 0);
  EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=13\nBoard1=1\nBoard2=1\n");
  EXPECT_EQ(statOf(config()).st_ino, rootsSave);
}

TEST_F(OtherUsers, AJournalThatAFormerWriterMayStillWriteIsNotFollowed) {
  // A file shared through its access list: root's save makes the journal,
  // which the listed user may write as she may write the file.
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  writeText(config(), kConfig);
  ASSERT_EQ(::chmod(config().c_str(), 0644), 0);
  if (!setfacl("-m u:" + std::to_string(kListed) + ":rw", config())) GTEST_SKIP() << "no access lists here";
  ASSERT_EQ(edit(0, {}, "set 1 7").status, 0);
  const std::string saved = readText(config());
  const std::string journal = dir() + "/.wrenfold.ini.journal";
  ASSERT_TRUE(fs::exists(journal));
  // What she could write there while she could write the file, a reader
  // takes: it stands for a rewrite under way.
  const std::string planted = "[GPIB-CONFIG]\nSRQPollTime=666\n";
  writeText(journal, journalOf(planted, saved));
  EXPECT_EQ(libraryRead(config()), planted);

  // Taken off the file's list, she keeps her entry on the journal: neither
  // readers nor savers follow it, and the next save by root empties it.
  ASSERT_TRUE(setfacl("-x u:" + std::to_string(kListed), config()));
  EXPECT_EQ(libraryRead(config()), saved);
  ASSERT_EQ(edit(0, {}, "set 1 8").status, 0);
  EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=8\nBoard1=1\nBoard2=1\n");
  EXPECT_EQ(libraryRead(config()), readText(config()));
  EXPECT_NE(run(kListed, {}, "sh -c 'echo x >>\"" + journal + "\"'").status, 0) << "her entry stayed";
}

TEST_F(OtherUsers, AFormerWriterWhoKeptTheJournalOpenWritesNothingAnyoneFollows) {
  // The listed user opens the journal while she may write the file, and
  // keeps it open after she is taken off the list: what she writes
  // through that descriptor afterwards must reach no reader and no save.
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  writeText(config(), kConfig);
  ASSERT_EQ(::chmod(config().c_str(), 0644), 0);
  if (!setfacl("-m u:" + std::to_string(kListed) + ":rw", config())) GTEST_SKIP() << "no access lists here";
  ASSERT_EQ(edit(0, {}, "set 1 7").status, 0);
  const std::string journal = dir() + "/.wrenfold.ini.journal";
  int ready[2];
  int bytes[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(bytes), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Her process: opens the journal as she may, then writes what it is
    // given once it is given it.
    ::close(ready[0]);
    ::close(bytes[1]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kListed, kListed, kListed) != 0 ||
        ::setresuid(kListed, kListed, kListed) != 0) {
      _exit(2);
    }
    const int fd = ::open(journal.c_str(), O_RDWR);
    if (fd < 0) _exit(3);
    if (::write(ready[1], "r", 1) != 1) _exit(4);
    std::string planted;
    char piece[4096];
    for (ssize_t n; (n = ::read(bytes[0], piece, sizeof piece)) > 0;)
      planted.append(piece, static_cast<std::size_t>(n));
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, planted.data(), planted.size(), 0) != static_cast<ssize_t>(planted.size()))
      _exit(5);
    _exit(0);
  }
  ::close(ready[1]);
  ::close(bytes[0]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1) << "she could not open the journal while listed";
  ::close(ready[0]);

  // Taken off the list; root's save gives the journal the file's rights.
  ASSERT_TRUE(setfacl("-x u:" + std::to_string(kListed), config()));
  ASSERT_EQ(edit(0, {}, "set 1 8").status, 0);
  const std::string saved = readText(config());
  // Then she writes a journal of a rewrite under way, for the file as it is.
  const struct stat st = statOf(config());
  inistore::JournalHeader header;
  header.sequence = 99;
  header.state = inistore::JournalState::Forward;
  header.device = st.st_dev;
  header.inode = st.st_ino;
  const std::string planted = "[GPIB-CONFIG]\nSRQPollTime=666\n";
  header.newLength = planted.size();
  header.newSum = inistore::journalChecksum(planted);
  header.oldLength = saved.size();
  header.oldSum = inistore::journalChecksum(saved);
  const std::string written = inistore::encodeJournalHeader(header) + planted + saved;
  ASSERT_EQ(::write(bytes[1], written.data(), written.size()), static_cast<ssize_t>(written.size()));
  ::close(bytes[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "her writes failed";

  EXPECT_EQ(libraryRead(config()), saved);
  ASSERT_EQ(edit(0, {}, "board 1 0").status, 0);
  EXPECT_EQ(readText(config()), "[GPIB-CONFIG]\nSRQPollTime=8\nBoard1=0\nBoard2=1\n");
}

#if defined(INICONF_TOOL)
// A list of `count` resources, as a save writes it, in the file at `path`.
void saveList(const std::string& path, char version, int count) {
  std::vector<CfgRsrcRecord> records;
  for (int i = 0; i < count; ++i) {
    const std::string name = "GPIB" + std::to_string(i / 900 % 128) + "::" + std::to_string(i % 30 + 1) +
                             "::" + std::to_string(i / 30 % 30) + "::INSTR";
    records.push_back(testing_support::record(name, std::string(1, version) + std::to_string(i), version == 'a'));
  }
  CfgHandle* handle = nullptr;
  ASSERT_EQ(config::openConfigAt(path.c_str(), &handle), config::Status::Ok);
  CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.data()};
  ASSERT_EQ(cfgSetConfigItem(handle, CFG_ITEM_RESOURCES, &list), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);
}

TEST_F(OtherUsers, AReaderNeverSeesAMembersRewriteInPlaceHalfDone) {
  // The usual shared layout: root's file, which the group may write, in
  // root's directory, which it may not: a member's save goes in place.
  constexpr int kRounds = 8;
  const std::string tool = std::string("\"") + INICONF_TOOL + "\" --file ";
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  const std::string a = dir_.file("a.json");
  const std::string b = dir_.file("b.json");
  saveList(config(), 'b', 2500);
  ASSERT_EQ(std::system((tool + "\"" + config() + "\" export >\"" + b + "\"").c_str()), 0);
  saveList(config(), 'a', 5000);
  ASSERT_EQ(std::system((tool + "\"" + config() + "\" export >\"" + a + "\"").c_str()), 0);
  ASSERT_EQ(::chown(config().c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(config().c_str(), 0664), 0);
  // Root's save makes the lock for the writers the file now has, and the
  // journal ready for the members, who may not make it.
  fs::remove(lock());
  saveList(config(), 'a', 5000);
  const struct stat journal = statOf(dir() + "/.wrenfold.ini.journal");
  ASSERT_TRUE(S_ISREG(journal.st_mode));
  EXPECT_EQ(journal.st_gid, kGroup);
  EXPECT_EQ(journal.st_mode & 0777, 0664u);  // the readers may read it

  // The texts the member's saves make, in turn, from the same start: each
  // read must be one of them whole.
  const std::string rounds = "for i in $(seq " + std::to_string(kRounds) + "); do " + tool + "\"$0\" import \"" + b +
                             "\" >/dev/null && " + tool + "\"$0\" import \"" + a + "\" >/dev/null || exit 1; done";
  std::set<std::string> texts{readText(config())};
  {
    testing_support::TempDir scratch;
    const std::string copy = scratch.file("wrenfold.ini");
    testing_support::writeText(copy, readText(config()));
    for (const std::string* from : {&b, &a}) {
      ASSERT_EQ(std::system((tool + "\"" + copy + "\" import \"" + *from + "\" >/dev/null").c_str()), 0);
      texts.insert(readText(copy));
    }
  }
  ASSERT_EQ(texts.size(), 2u) << "the imports give the texts the saves gave";

  const ino_t inode = statOf(config()).st_ino;
  std::atomic<bool> done{false};
  int memberStatus = -1;
  std::thread member([&] {
    memberStatus = std::system((asUser(kMember, {kGroup}) + " sh -c '" + rounds + "' \"" + config() + "\"").c_str());
    done = true;
  });
  int reads = 0;
  int mixtures = 0;
  while (!done) {
    ++reads;
    if (texts.count(libraryRead(config())) == 0) ++mixtures;
  }
  member.join();
  EXPECT_EQ(memberStatus, 0);
  EXPECT_EQ(mixtures, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 0);
  EXPECT_EQ(statOf(config()).st_ino, inode) << "the member's saves were to go in place";
  EXPECT_TRUE(texts.count(readText(config())) == 1);
  RecordProperty("reads", reads);
}
#endif

}  // namespace
