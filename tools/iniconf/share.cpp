// SPDX-License-Identifier: MIT
#include "share.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include "config/tool_access.h"
#include "session.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/save_names.h"
#endif

namespace tool {

#if defined(_WIN32)

int runShare(const Globals&, const std::string&, bool) {
  throw ToolError(
      "share sets up a POSIX group; on Windows give the group write access in the folder's security "
      "settings instead",
      2);
}

#else

namespace {

struct Discard {
  void operator()(CfgHandle* handle) const { config::discardConfig(handle); }
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

gid_t groupNamed(const std::string& name) {
  if (const struct group* found = ::getgrnam(name.c_str())) return found->gr_gid;
  char* end = nullptr;
  errno = 0;
  const unsigned long number = std::strtoul(name.c_str(), &end, 10);
  const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || *end != '\0' || errno != 0 || number >= static_cast<unsigned long>(static_cast<gid_t>(-1))) {
    throw ToolError("no group " + name, 2);
  }
  return static_cast<gid_t>(number);
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool isMember(gid_t group) {
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count <= 0 || ::getgroups(count, groups.data()) != count) return false;
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Gives open files the group and a mode, one after the other; when one
// cannot be given them, every one given them so far gets back the group
// and the mode it had, so that a refused share changes nothing.
class GroupChanges {
 public:
  GroupChanges() = default;
  GroupChanges(const GroupChanges&) = delete;
  GroupChanges& operator=(const GroupChanges&) = delete;
  ~GroupChanges() {
    if (kept_) return;
    for (auto was = was_.rbegin(); was != was_.rend(); ++was) {
      if (::fchown(was->fd, static_cast<uid_t>(-1), was->group) != 0 || ::fchmod(was->fd, was->mode) != 0) {
        // Nothing more can be done; the first failure was reported.
      }
    }
  }
  // Says why the file whose status is `st` cannot be given the group, if
  // it cannot: only root, or its owner as a member of the group, may give
  // it (nor could its owner give back a group she is no member of).
  static void check(const std::string& shown, const struct stat& st, gid_t group) {
    if (::geteuid() == 0 || (st.st_uid == ::geteuid() && (st.st_gid == group || isMember(group)))) return;
    throw ToolError("cannot give " + shown + " the group: " + std::strerror(EPERM) +
                    " (root, or its owner as a member of the group, may)");
  }
  // Gives the open file, whose status was `st`, the group and the mode, or
  // says why not.
  void give(int fd, const std::string& shown, const struct stat& st, gid_t group, mode_t mode) {
    was_.push_back({fd, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)});
    if (::fchown(fd, static_cast<uid_t>(-1), group) != 0) {
      throw ToolError("cannot give " + shown + " the group: " + std::strerror(errno) +
                      (errno == EPERM ? " (root, or its owner as a member of the group, may)" : ""));
    }
    if (::fchmod(fd, mode) != 0) throw ToolError("cannot change the mode of " + shown + ": " + std::strerror(errno));
  }
  // All given: they keep what they got.
  void keep() { kept_ = true; }

 private:
  struct Was {
    int fd;
    gid_t group;
    mode_t mode;
  };
  std::vector<Was> was_;
  bool kept_ = false;
};

// A file beside the configuration that the library made, opened without
// following a link: none when it is not there. One that is not a regular
// file, has other names, or (in a directory whose sticky bit keeps each
// one's names theirs) belongs to neither root, this user nor the
// configuration's owner is left alone, and said so. Without the sticky
// bit, any writer of the directory may have made it, as the library's
// saves by the group's members do.
int besideFile(int directory, const std::string& name, const std::string& dirPath, uid_t configOwner, bool sticky,
               struct stat& st) {
  const int fd = ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    throw ToolError("cannot open " + dirPath + "/" + name + ": " + std::strerror(errno));
  }
  Descriptor opened(fd);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      (sticky && st.st_uid != 0 && st.st_uid != ::geteuid() && st.st_uid != configOwner)) {
    throw ToolError(dirPath + "/" + name + " is not a file the library made; it is left as it is");
  }
  return ::dup(fd);
}

}  // namespace

int runShare(const Globals& globals, const std::string& groupName, bool dryRun) {
  const gid_t group = groupNamed(groupName);
  const std::string path = globals.file ? *globals.file : machineLocation().path;
  if (!config::pathExists(path)) throw ToolError(path + " does not exist; a save makes it");
  std::unique_ptr<CfgHandle, Discard> handle;
  std::string real;
  std::string dirPath;
  std::string base;
  int directoryFd = -1;
  if (dryRun) {
    // No lock, whose file it would make: the checks are made on the path
    // as it is now, and nothing is changed.
    const std::string::size_type slash = path.find_last_of('/');
    dirPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    real = path;
    directoryFd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else {
    // Under the save lock, so that no save runs while the rights change,
    // and with a rewrite in place that a killed saver left finished first.
    CfgHandle* opened = nullptr;
    platform::IoError why;
    if (config::openConfigAt(path.c_str(), &opened, config::OpenLock::Held, &why) != config::Status::Ok) {
      throw ToolError("cannot take the save lock of " + path + ": " + why.text());
    }
    handle.reset(opened);
    // The directory and the name as the lock resolved them, through the
    // directory it holds open: the path is never resolved again, so that a
    // link on it that someone swaps meanwhile sends nothing elsewhere.
    const platform::SaveTarget* target = config::heldSaveTarget(handle.get());
    if (target == nullptr) throw ToolError("cannot take the save lock of " + path);
    real = target->path();
    dirPath = target->directoryPath;
    base = target->name;
    directoryFd = ::openat(static_cast<int>(target->directory), ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  const Descriptor directory(directoryFd);
  if (!directory.valid()) throw ToolError("cannot open " + dirPath + ": " + std::strerror(errno));
  const Descriptor file(
      ::openat(directory.get(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat fileStat {};
  if (!file.valid() || ::fstat(file.get(), &fileStat) != 0 || !S_ISREG(fileStat.st_mode) || fileStat.st_nlink != 1) {
    throw ToolError(real + " is not a regular file of one name");
  }
  struct stat dirStat {};
  if (::fstat(directory.get(), &dirStat) != 0) throw ToolError("cannot read " + dirPath + ": " + std::strerror(errno));

  // The lock and the journal first, so that a file at their names that the
  // library did not make stops the command before anything changed.
  const long max = ::fpathconf(directory.get(), _PC_NAME_MAX);
  const std::size_t nameMax = max > 0 ? static_cast<std::size_t>(max) : platform::kDefaultNameMax;
  // A directory that everyone may write loses nothing to a share but its
  // sticky bit, which is all that keeps anyone from replacing the file (and
  // every other file there).
  if ((dirStat.st_mode & S_IWOTH) != 0) {
    throw ToolError(dirPath + " is a directory everyone may write; move " + base +
                    " to a directory of its own and share that");
  }
  const bool sticky = (dirStat.st_mode & S_ISVTX) != 0;
  struct stat lockStat {};
  const std::string lock = platform::lockName(base, nameMax);
  const Descriptor lockFile(besideFile(directory.get(), lock, dirPath, fileStat.st_uid, sticky, lockStat));
  struct stat journalStat {};
  const std::string journal = platform::journalName(base, nameMax);
  const Descriptor journalFile(besideFile(directory.get(), journal, dirPath, fileStat.st_uid, sticky, journalStat));
  // Every one of them this user may give the group, before any is given it.
  GroupChanges::check(real, fileStat, group);
  GroupChanges::check(dirPath, dirStat, group);
  if (lockFile.valid()) GroupChanges::check(dirPath + "/" + lock, lockStat, group);
  if (journalFile.valid()) GroupChanges::check(dirPath + "/" + journal, journalStat, group);
  GroupChanges changes;
  // A dry run makes every check and computes every mode, and gives none.
  const auto give = [&](int fd, const std::string& shown, const struct stat& st, mode_t mode) {
    if (!dryRun) changes.give(fd, shown, st, group, mode);
  };

  // The file: the group gets what the owner has (read, write), no more and
  // no less, so that whoever of the group saves it next, and so owns it,
  // leaves everyone the rights they had.
  const mode_t fileMode = (fileStat.st_mode & 0707) | ((fileStat.st_mode & 0600) >> 3);
  give(file.get(), real, fileStat, fileMode);
  // The directory: every file made in it gets the group; the group may make
  // them. Its sticky bit, which would keep members from replacing one
  // another's files, goes.
  const mode_t dirMode = ((dirStat.st_mode & 07777) | S_IRWXG | S_ISGID) & ~static_cast<mode_t>(S_ISVTX);
  give(directory.get(), dirPath, dirStat, dirMode);
  // The lock: the writers read and write it, no one else opens it.
  std::string lockShown = "none yet";
  if (lockFile.valid()) {
    const mode_t lockMode = 0600 | ((fileMode & 020) != 0 ? 060 : 0) | ((fileMode & 02) != 0 ? 06 : 0);
    give(lockFile.get(), dirPath + "/" + lock, lockStat, lockMode);
    lockShown = octal(lockMode);
  }
  // The journal of the saves in place, where one was made: the readers of
  // the configuration read it, its writers write it.
  if (journalFile.valid()) give(journalFile.get(), dirPath + "/" + journal, journalStat, fileMode & 0666);
  changes.keep();

  std::cout << (dryRun ? "would share " : "shared ") << real << " with group " << groupName << ": directory "
            << octal(dirMode) << ", file " << octal(fileMode) << ", lock " << lockShown << '\n';
  return 0;
}

#endif

}  // namespace tool
