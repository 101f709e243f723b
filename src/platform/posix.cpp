// SPDX-License-Identifier: MIT
// The platform layer on POSIX systems: no registry, no Windows version query.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_files.h"
#include "platform/posix_journal.h"
#include "platform/posix_lock.h"
#include "platform/posix_names.h"
#include "platform/posix_rights.h"
#include "platform/save_names.h"

namespace platform {
namespace {

using posix::fail;
using posix::Fd;
using posix::refuse;

constexpr int kMaxLinks = 40;
constexpr std::size_t kReadSlack = 64 * 1024;
constexpr int kCreateAttempts = 100;
constexpr std::size_t kReadPiece = 64 * 1024;

std::size_t nameMaxOf(int directory) {
  const long max = ::fpathconf(directory, _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : kDefaultNameMax;
}

// Reads the open regular file whole, straight into the text, sized as the
// file is; a file that grows meanwhile is read to its end all the same.
bool readOpenFile(int fd, const struct stat& st, std::string& contents, IoError& error) {
  // With room for a little more, so that the few names and entries an edit
  // adds do not make the document copy the whole text to grow it.
  const auto size = static_cast<std::size_t>(st.st_size);
  std::string text;
  text.reserve(size + kReadSlack);
  // One byte more than the file holds is asked for: a read that comes back
  // short with exactly the size the file has is at its end, and no read of
  // nothing is needed to tell. A file whose size says nothing (0, as the
  // kernel's own files give), or that grew, is read until a read of nothing.
  text.resize(size + 1);
  std::size_t got = 0;
  char more[4096];
  for (;;) {
    // Into the text while it has room; past that, through a small buffer,
    // so that the end is found without making room for more.
    const bool inText = got < text.size();
    const std::size_t asked = inText ? text.size() - got : sizeof more;
    const ssize_t n = inText ? ::read(fd, text.data() + got, asked) : ::read(fd, more, asked);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error, "read", errno);
    }
    if (!inText) text.append(more, static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < asked && got == size && size > 0) break;
  }
  text.resize(got);
  contents = std::move(text);
  return true;
}

// What an open for reading found: Read when `fd` is a regular file, whose
// status is then in `st`.
ReadResult checkOpened(const Fd& fd, struct stat& st, IoError& error) {
  if (!fd.valid()) {
    if (errno == ENOENT) return ReadResult::Missing;
    fail(error, "open", errno);
    return ReadResult::Failed;
  }
  if (::fstat(fd.get(), &st) != 0) {
    fail(error, "stat", errno);
    return ReadResult::Failed;
  }
  if (S_ISREG(st.st_mode)) return ReadResult::Read;
  refuse(error, "read", S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file");
  return ReadResult::Failed;
}

// Whether the open `fd` is the regular file that `facts` describe; its
// status is then in `st`.
bool isFileOf(int fd, const TargetFacts& facts, struct stat& st) {
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == facts.device &&
         static_cast<std::uint64_t>(st.st_ino) == facts.inode;
}

// The components of a path, in order; empty ones (from "//") dropped.
void splitInto(std::deque<std::string>& out, const std::string& path, bool front) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  if (front) {
    out.insert(out.begin(), parts.begin(), parts.end());
  } else {
    out.insert(out.end(), parts.begin(), parts.end());
  }
}

// Reads the link that `link` (opened without following it) is, whose status
// is `st`: the very inode that was checked, whatever its name holds by now.
bool readLinkOf(int link, const struct stat& st, const std::string& shown, std::string& to, IoError& error) {
  std::string text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
  const ssize_t n = ::readlinkat(link, "", text.data(), text.size());
  if (n < 0) return fail(error, "readlink", errno);
  if (n == 0 || static_cast<std::size_t>(n) >= text.size())
    return refuse(error, "readlink", shown + " changed while it was read");
  text.resize(static_cast<std::size_t>(n));
  to = std::move(text);
  return true;
}

// The directory `part` of `dir`, never through a link; -1 with errno set
// for anything else.
int openDirectory(int dir, const std::string& part) {
  return ::openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The entry `part` of `dir` itself, never followed: a link is opened as the
// link, so that its checks and its reading are of one inode.
Fd openEntry(int dir, const std::string& part) {
  return Fd(::openat(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

// Whether the directory is shared by the file's group as `iniconf share`
// sets it up: the group's, which it may write, with the set-group-id bit
// and without the sticky bit, and a file whose group has what its owner
// has. Every member may then replace the file anyway, so a member's new
// file may be the member's: it keeps the group, the mode and the list,
// and no one loses a right but the owner's over the mode. This user must be
// a member.
bool sharedByGroup(int directory, const struct stat& file) {
  if (!posix::sharedDirectory(directory, file.st_gid)) return false;
  if (((file.st_mode >> 6) & 06) != ((file.st_mode >> 3) & 06)) return false;
  if (::getegid() == file.st_gid) return true;
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count <= 0 || ::getgroups(count, groups.data()) != count) return false;
  return std::find(groups.begin(), groups.end(), file.st_gid) != groups.end();
}

// Whether the directory's sticky bit keeps each one's names theirs.
bool sticky(int directory) {
  struct stat dir {};
  return ::fstat(directory, &dir) != 0 || (dir.st_mode & S_ISVTX) != 0;
}

// Whether a journal of the owner `owner` beside a configuration of the
// owner `configOwner`, in the directory `directory`, may be one of its
// writers' own: root's, the configuration owner's, or anyone's in a
// directory without the sticky bit, where whoever could make the name
// could replace the configuration as well. The same for every user, so
// that the journal a writer follows is the one every reader follows.
bool trustedJournal(int directory, uid_t owner, uid_t configOwner) {
  return owner == 0 || owner == configOwner || !sticky(directory);
}

// Why a journal that was opened is not used; empty when it may be.
// `config` is the configuration's descriptor and status.
std::string journalRefusal(int directory, int fd, int config, const struct stat& configStat, struct stat& st) {
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_nlink != 1) return "has other links";
  if (!trustedJournal(directory, st.st_uid, configStat.st_uid)) return "belongs to another user";
  if (config >= 0) {
    posix::FileRights rights;
    posix::rightsOf(config, configStat, rights);
    if (posix::writesBeyond(fd, st, rights)) {
      return "lets one write it who may not write the configuration (a save by its owner or root sets its rights "
             "again)";
    }
  }
  return {};
}

// Reads at most `limit` bytes from the start of the open file.
bool readPrefix(int fd, std::size_t limit, std::string& contents, IoError& error) {
  std::string text;
  char piece[kReadPiece];
  while (text.size() < limit) {
    const ssize_t n = ::read(fd, piece, std::min(sizeof piece, limit - text.size()));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(error, "read the journal", errno);
    }
    text.append(piece, static_cast<std::size_t>(n));
  }
  contents = std::move(text);
  return true;
}

class PosixPlatform final : public Platform {
 public:
  RegistryAnswer queryRegistryString(const char*, const char*, char*, std::uint32_t) override {
    return RegistryAnswer::Absent;
  }

  OsFamily osFamily() override { return OsFamily::QueryFailed; }

  std::optional<std::string> environment(const char* name) override {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  ReadResult readFile(const std::string& path, std::string& contents, IoError& error) override {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    const ReadResult opened = checkOpened(fd, st, error);
    if (opened != ReadResult::Read) return opened;
    return readOpenFile(fd.get(), st, contents, error) ? ReadResult::Read : ReadResult::Failed;
  }

  bool exists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  bool openSaveTarget(const std::string& path, SaveTarget& target, IoError& error) override {
    if (path.empty()) return refuse(error, "open", "the path is empty");
    if (openWithoutLinks(path, target)) return true;
    const bool absolute = path.front() == '/';
    Fd dir(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return fail(error, "open", errno);
    std::string dirPath = absolute ? "" : ".";
    std::deque<std::string> rest;
    splitInto(rest, path, false);
    if (rest.empty() || path.back() == '/') return refuse(error, "open", path + " names a directory");
    int links = 0;
    bool pastLink = false;
    std::string name;
    while (!rest.empty()) {
      const std::string part = std::move(rest.front());
      rest.pop_front();
      const bool last = rest.empty();
      const std::string shown = (dirPath.empty() ? "" : dirPath) + "/" + part;
      if (!last) {
        // A directory on the way, the common case, opened at once (as a
        // directory, so that a mount point that mounts on demand is mounted).
        Fd next(openDirectory(dir.get(), part));
        if (next.valid()) {
          dir = std::move(next);
          dirPath = shown;
          continue;
        }
        if (errno != ENOENT && errno != ELOOP && errno != ENOTDIR) return fail(error, "open", errno);
      }
      Fd entry = openEntry(dir.get(), part);
      if (!entry.valid()) {
        if (errno != ENOENT) return fail(error, "open", errno);
        if (last) {
          name = part;
          break;
        }
        // A directory is never made through a link: past one, what is
        // missing stays missing.
        if (pastLink) return refuse(error, "mkdir", shown + " is missing, past a symbolic link");
        if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return fail(error, "mkdir", errno);
        entry = openEntry(dir.get(), part);
        if (!entry.valid()) return fail(error, "mkdir", errno);
      }
      // Every check below is of the open entry, never of the name again: a
      // name that is switched meanwhile cannot pass one inode's checks and
      // lead through another's.
      struct stat st {};
      if (::fstat(entry.get(), &st) != 0) return fail(error, "open", errno);
      if (S_ISLNK(st.st_mode)) {
        // Only a link that the saver could have made is followed: its own
        // or root's, as the kernel rules in sticky directories.
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
          return refuse(error, "open", shown + " is a symbolic link of another user");
        }
        // Another name of someone's link was made by whoever made that name.
        if (st.st_nlink != 1) return refuse(error, "open", shown + " is a symbolic link with other names");
        if (++links > kMaxLinks) return fail(error, "open", ELOOP);
        std::string to;
        if (!readLinkOf(entry.get(), st, shown, to, error)) return false;
        if (to.front() == '/') {
          dir = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
          if (!dir.valid()) return fail(error, "open", errno);
          dirPath.clear();
        }
        if (last && to.back() == '/') return refuse(error, "open", shown + " leads to a directory");
        splitInto(rest, to, true);
        pastLink = true;
        continue;
      }
      if (last) {
        if (!S_ISREG(st.st_mode)) return refuse(error, "open", shown + " is not a regular file");
        name = part;
        break;
      }
      // A directory after all: one just made, or one that took the name
      // since the first look. A directory asks for no check of its owner.
      Fd next(openDirectory(dir.get(), part));
      if (!next.valid()) return fail(error, "open", errno);
      dir = std::move(next);
      dirPath = shown;
    }
    // The directory itself, opened so that it can be flushed and its
    // attributes read; a directory this user may not list still takes
    // files.
    Fd opened(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    target.directory = opened.valid() ? opened.release() : dir.release();
    target.nameMax = nameMaxOf(static_cast<int>(target.directory));
    target.directoryPath = dirPath.empty() ? "/" : dirPath;
    target.name = std::move(name);
    return true;
  }

  // The common case in one call: a path with no link on the way to a file
  // that is there, or not yet. Anything else takes the walk of
  // openSaveTarget, which decides about links.
  static bool openWithoutLinks(const std::string& path, SaveTarget& target) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    const std::string dirPath = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name == "." || name == "..") return false;
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    Fd dir(static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, dirPath.c_str(), &how, sizeof how)));
    if (!dir.valid()) return false;
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) {
      return false;
    }
    target.directory = dir.release();
    target.nameMax = nameMaxOf(static_cast<int>(target.directory));
    target.directoryPath = dirPath;
    target.name = name;
    return true;
#else
    (void)path;
    (void)target;
    return false;
#endif
  }

  static void forgetLastRead(const SaveTarget& target) {
    if (target.lastRead != kInvalidFile) ::close(static_cast<int>(target.lastRead));
    target.lastRead = kInvalidFile;
  }

  void closeSaveTarget(SaveTarget& target) override {
    forgetLastRead(target);
    if (target.directory != kInvalidFile) ::close(static_cast<int>(target.directory));
    target.directory = kInvalidFile;
  }

  bool lock(const SaveTarget& target, std::chrono::milliseconds timeout, FileId& lock, IoError& error) override {
    const int fd = posix::takeLock(target, timeout, error);
    if (fd < 0) return false;
    lock = fd;
    return true;
  }

  void unlock(FileId lock) override {
    if (lock != kInvalidFile) ::close(static_cast<int>(lock));
  }

  ReadResult readTarget(const SaveTarget& target, const ChunkSink& sink, TargetFacts& facts, IoError& error) override {
    facts = TargetFacts{};
    forgetLastRead(target);
    Fd fd(::openat(static_cast<int>(target.directory), target.name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid() && errno == ELOOP) {
      refuse(error, "read", target.path() + " became a symbolic link");
      return ReadResult::Failed;
    }
    struct stat st {};
    const ReadResult opened = checkOpened(fd, st, error);
    if (opened != ReadResult::Read) return opened;
    facts.exists = true;
    facts.readOnly = (st.st_mode & S_IWUSR) == 0;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.device = static_cast<std::uint64_t>(st.st_dev);
    facts.inode = static_cast<std::uint64_t>(st.st_ino);
    facts.othersMayWrite =
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || posix::attributeOf(fd.get(), posix::kAccessAclName).has_value();
    // Small pieces, read into one buffer that stays in the cache. A piece
    // that comes back short with exactly the size the file has is the last,
    // as for readFile.
    char piece[kReadPiece];
    std::uint64_t got = 0;
    for (;;) {
      const ssize_t n = ::read(fd.get(), piece, sizeof piece);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(error, "read", errno);
        return ReadResult::Failed;
      }
      sink(std::string_view(piece, static_cast<std::size_t>(n)));
      got += static_cast<std::uint64_t>(n);
      if (static_cast<std::size_t>(n) < sizeof piece && got == facts.size && got > 0) break;
    }
    // Kept for the rights of the file that replaces it: the file just
    // read and compared, with no second open.
    target.lastRead = fd.release();
    return ReadResult::Read;
  }

  bool createTemp(const SaveTarget& target, TempFile& temp, IoError& error) override {
    const int directory = static_cast<int>(target.directory);
    // No name until just before the rename, so that a killed save leaves
    // nothing behind; where it could not be named at all (no /proc for an
    // unprivileged process), a named one from the start.
    const bool nameable = ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0;
    const int unnamed = nameable ? ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600) : -1;
    if (unnamed >= 0) {
      temp.file = unnamed;
      temp.name.clear();
      return true;
    }
    // A file system or kernel without unnamed files answers one of these.
    if (nameable && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return fail(error, "create a temporary file", errno);
    }
    const std::string prefix = tempPrefix(target.name, target.nameMax);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
      std::string candidate = prefix + posix::randomTempLetters();
      const int fd = ::openat(directory, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        temp.file = fd;
        temp.name = std::move(candidate);
        return true;
      }
      if (errno != EEXIST) return fail(error, "create a temporary file", errno);
    }
    return refuse(error, "create a temporary file", "no free name");
  }

  bool writeAll(FileId file, const char* data, std::size_t size, IoError& error) override {
    while (size > 0) {
      const ssize_t n = ::write(static_cast<int>(file), data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(error, "write", errno);
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool flush(FileId file, IoError& error) override {
    return ::fsync(static_cast<int>(file)) == 0 || fail(error, "flush", errno);
  }

  bool giveRights(const SaveTarget& target, const TargetFacts& facts, FileId file, IoError& error) override {
    const int directory = static_cast<int>(target.directory);
    if (!facts.exists) return posix::giveRights(static_cast<int>(file), posix::newFileRights(directory), -1, error);
    Fd reopened;
    int old = static_cast<int>(target.lastRead);
    if (old < 0) {
      reopened =
          Fd(::openat(directory, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (!reopened.valid()) return fail(error, "read the rights", errno);
      old = reopened.get();
    }
    // Still the file under that name, as it was when it was read.
    struct stat st {};
    struct stat named {};
    if (!isFileOf(old, facts, st) ||
        (!reopened.valid() && (::fstatat(directory, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                               named.st_dev != st.st_dev || named.st_ino != st.st_ino))) {
      return refuse(error, "read the rights", target.path() + " changed during the save");
    }
    posix::FileRights rights;
    posix::rightsOf(old, st, rights);
    if (rights.uid != ::geteuid() && ::geteuid() != 0 && sharedByGroup(directory, st)) rights.uid = ::geteuid();
    return posix::giveRights(static_cast<int>(file), rights, old, error);
  }

  bool nameTemp(const SaveTarget& target, TempFile& temp, IoError& error) override {
    if (!temp.name.empty()) return true;
    const int directory = static_cast<int>(target.directory);
    const std::string prefix = tempPrefix(target.name, target.nameMax);
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
      std::string candidate = prefix + posix::randomTempLetters();
      if (posix::nameUnnamed(static_cast<int>(temp.file), directory, candidate)) {
        temp.name = std::move(candidate);
        return true;
      }
      if (errno != EEXIST) return fail(error, "name the temporary file", errno);
    }
    return refuse(error, "name the temporary file", "no free name");
  }

  bool rename(const SaveTarget& target, const std::string& from, IoError& error) override {
    const int directory = static_cast<int>(target.directory);
    return ::renameat(directory, from.c_str(), directory, target.name.c_str()) == 0 || fail(error, "rename", errno);
  }

  bool flushDirectory(const SaveTarget& target, IoError& error) override {
    if (::fsync(static_cast<int>(target.directory)) == 0) return true;
    // A directory opened only to name files in it, or one that cannot be
    // flushed, still holds the new file.
    if (errno == EBADF || errno == EINVAL) return true;
    return fail(error, "flush the directory", errno);
  }

  bool close(FileId file, IoError& error) override {
    return ::close(static_cast<int>(file)) == 0 || fail(error, "close", errno);
  }

  void discardTemp(const SaveTarget& target, TempFile& temp) override {
    if (temp.file != kInvalidFile) ::close(static_cast<int>(temp.file));
    temp.file = kInvalidFile;
    if (!temp.name.empty()) ::unlinkat(static_cast<int>(target.directory), temp.name.c_str(), 0);
    temp.name.clear();
  }

  void removeStaleTemps(const SaveTarget& target) override {
    const int directory = static_cast<int>(target.directory);
    const std::string prefix = tempPrefix(target.name, target.nameMax);
    // Listed through the target's own descriptor, which the save opened for
    // reading and nothing else reads from: a second descriptor of the same
    // directory would tell nothing more. One opened only to name files (a
    // directory this user may not list) lists nothing, as before.
    alignas(8) char entries[16 * 1024];
    for (;;) {
      const long got = ::syscall(SYS_getdents64, directory, entries, sizeof entries);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
        at += entry->d_reclen;
        if (isLeftTemp(directory, entry->d_name, prefix)) ::unlinkat(directory, entry->d_name, 0);
      }
    }
  }

  // Whether `name` in `directory` is a temporary file that a killed save
  // left. A save names its temporary file only while it holds the lock,
  // which the sweep's caller holds now: any file of the exact pattern is
  // one that no running save owns, whichever writer made it, however new.
  // Only a regular file with no other name is one: a link is never a save's
  // (removing it would not follow it, but it is not ours to remove), and a
  // file with other names was linked there by someone. Whatever a writer of
  // the directory swaps in between this look and the removal, the removal
  // takes the name only, never what a link leads to.
  static bool isLeftTemp(int directory, const char* name, const std::string& prefix) {
    if (!isTempName(name, prefix)) return false;
    struct stat st {};
    return ::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  }

  bool openForRewrite(const SaveTarget& target, const TargetFacts& facts, FileId& file, std::uint64_t& size,
                      IoError& error) override {
    Fd fd(::openat(static_cast<int>(target.directory), target.name.c_str(),
                   O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return fail(error, "open for rewriting", errno);
    struct stat st {};
    if (!isFileOf(fd.get(), facts, st))
      return refuse(error, "open for rewriting", target.path() + " changed during the save");
    size = static_cast<std::uint64_t>(st.st_size);
    file = fd.release();
    return true;
  }

  bool reserve(FileId file, std::uint64_t oldSize, std::uint64_t size, IoError& error) override {
    if (size <= oldSize) return true;
    const int fd = static_cast<int>(file);
    const int status = ::posix_fallocate(fd, static_cast<off_t>(oldSize), static_cast<off_t>(size - oldSize));
    if (status == 0) return true;
    int code = status;
    if (status == EOPNOTSUPP || status == ENOSYS || status == EINVAL) {
      // A file system that cannot reserve: the room is taken by writing
      // zeros past the end, which the rewrite then covers.
      static const char zeros[65536] = {};
      code = 0;
      for (std::uint64_t at = oldSize; at < size && code == 0;) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, size - at));
        const ssize_t n = ::pwrite(fd, zeros, part, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) code = n < 0 ? errno : ENOSPC;
        at += n > 0 ? static_cast<std::uint64_t>(n) : 0;
      }
      if (code == 0 && ::fdatasync(fd) != 0) code = errno;
      if (code == 0) return true;
    }
    // Whatever part was taken goes again; the text before the old end was
    // never touched.
    if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
      // The file stays longer, with zeros after its old text.
    }
    return fail(error, "reserve room", code);
  }

  bool rewind(FileId file, IoError& error) override {
    return ::lseek(static_cast<int>(file), 0, SEEK_SET) == 0 || fail(error, "seek", errno);
  }

  bool truncate(FileId file, std::uint64_t size, IoError& error) override {
    return ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0 || fail(error, "truncate", errno);
  }

  ReadResult openJournal(const SaveTarget& target, bool create, FileId& journal, IoError& error) override {
    const int directory = static_cast<int>(target.directory);
    const std::string name = journalName(target.name, target.nameMax);
    // The common case of every save first: no journal, none to make.
    struct stat named {};
    if (!create && ::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      return ReadResult::Missing;
    }
    // The configuration, whose owner a journal may have and whose rights it
    // gets; a journal is made only for one that is there.
    const Fd config(
        ::openat(directory, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat configStat {};
    configStat.st_uid = static_cast<uid_t>(-1);
    if (config.valid() ? ::fstat(config.get(), &configStat) != 0 || !S_ISREG(configStat.st_mode) : errno != ENOENT) {
      refuse(error, "journal", target.path() + " cannot be read, or is not a regular file");
      return ReadResult::Failed;
    }
    create = create && config.valid();
    Fd fd;
    bool made = false;
    for (int attempt = 0; attempt < kCreateAttempts && !fd.valid(); ++attempt) {
      fd = Fd(::openat(directory, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (fd.valid()) break;
      if (errno == ELOOP) {
        refuse(error, "journal", name + " is a symbolic link");
        return ReadResult::Failed;
      }
      if (errno == EWOULDBLOCK) {
        // Someone holds a lease on it, which only its owner may take and no
        // save takes: the journal of a writer who may no longer write,
        // keeping every save out. It loses its name, as a journal that no
        // one may follow does; what it held is left to its owner.
        const int leased = errno;
        struct stat held {};
        if (::fstatat(directory, name.c_str(), &held, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(held.st_mode) &&
            ::unlinkat(directory, name.c_str(), 0) == 0) {
          continue;
        }
        fail(error, "journal", leased);
        return ReadResult::Failed;
      }
      if (errno != ENOENT) {
        fail(error, "journal", errno);
        return ReadResult::Failed;
      }
      if (!create) return ReadResult::Missing;
      // One this user made where the sticky bit keeps names theirs would be
      // followed by no one else.
      if (::geteuid() != 0 && ::geteuid() != configStat.st_uid && sticky(directory)) {
        error = IoError{IoError::Kind::Permission, "journal", EACCES,
                        name +
                            " is missing, and in a directory with the sticky bit only the file's owner or root "
                            "may make it"};
        return ReadResult::Failed;
      }
      fd = Fd(::openat(directory, name.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
      made = fd.valid();
      if (!made && errno != EEXIST) {
        fail(error, "journal", errno);
        return ReadResult::Failed;
      }
    }
    if (!fd.valid()) {
      refuse(error, "journal", name + " keeps changing");
      return ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      fail(error, "journal", errno);
      return ReadResult::Failed;
    }
    // Its rights follow the configuration's wherever this user may set them.
    // A journal that let someone write it who may no longer write the
    // configuration holds what no writer need have written, and she may
    // hold it open still, to write it later; one with other links is
    // reached by whoever made them; one another user put in a sticky
    // directory is followed by no one: a new, empty one takes its name,
    // and the old one is left to them.
    if (config.valid() && S_ISREG(st.st_mode) && (made || st.st_uid == ::geteuid() || ::geteuid() == 0)) {
      posix::FileRights rights;
      posix::rightsOf(config.get(), configStat, rights);
      if (!made && (st.st_nlink != 1 || !trustedJournal(directory, st.st_uid, configStat.st_uid) ||
                    posix::writesBeyond(fd.get(), st, rights))) {
        if (::fstatat(directory, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != st.st_dev ||
            named.st_ino != st.st_ino) {
          refuse(error, "journal", name + " keeps changing");
          return ReadResult::Failed;
        }
        const bool ownLinkOnly = st.st_nlink == 1 && trustedJournal(directory, st.st_uid, configStat.st_uid);
        if (::unlinkat(directory, name.c_str(), 0) == 0) {
          fd = Fd(::openat(directory, name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
          if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            fail(error, "journal", errno);
            return ReadResult::Failed;
          }
        } else if (!ownLinkOnly || (errno != EACCES && errno != EPERM) || ::ftruncate(fd.get(), 0) != 0) {
          // Where this user may no longer make names there, a journal of
          // rights too wide is at least emptied, as the best left to do.
          fail(error, "journal", errno);
          return ReadResult::Failed;
        }
      }
      if (!posix::giveJournalRights(fd.get(), rights, error)) return ReadResult::Failed;
    }
    const std::string refusal = journalRefusal(directory, fd.get(), config.get(), configStat, st);
    if (!refusal.empty()) {
      refuse(error, "journal", name + " " + refusal);
      return ReadResult::Failed;
    }
    journal = fd.release();
    return ReadResult::Read;
  }

  bool writeAt(FileId file, std::uint64_t offset, const char* data, std::size_t size, IoError& error) override {
    while (size > 0) {
      const ssize_t n = ::pwrite(static_cast<int>(file), data, size, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(error, "write", errno);
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  bool readAt(FileId file, std::uint64_t offset, char* data, std::size_t size, std::size_t& got,
              IoError& error) override {
    got = 0;
    while (got < size) {
      const ssize_t n = ::pread(static_cast<int>(file), data + got, size - got, static_cast<off_t>(offset + got));
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(error, "read", errno);
      }
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  ReadResult readJournalOf(const std::string& path, std::size_t limit, std::string& contents, IoError& error) override {
    // The directory that holds the file itself, past any link.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return ReadResult::Missing;
    const std::string real(resolved);
    std::free(resolved);
    const auto slash = real.find_last_of('/');
    const std::string dirPath = slash == 0 ? "/" : real.substr(0, slash);
    const std::string base = real.substr(slash + 1);
    Fd dir(::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) dir = Fd(::open(dirPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return ReadResult::Missing;
    const std::string name = journalName(base, nameMaxOf(dir.get()));
    const Fd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return ReadResult::Missing;
    // The configuration, read as the reader reads it, for its rights.
    const Fd config(::openat(dir.get(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat configStat {};
    struct stat st {};
    if (!config.valid() || ::fstat(config.get(), &configStat) != 0 || !S_ISREG(configStat.st_mode) ||
        !journalRefusal(dir.get(), fd.get(), config.get(), configStat, st).empty()) {
      return ReadResult::Missing;
    }
    return readPrefix(fd.get(), limit, contents, error) ? ReadResult::Read : ReadResult::Failed;
  }
};

}  // namespace

Platform& system() {
  static PosixPlatform instance;
  return instance;
}

}  // namespace platform
