// SPDX-License-Identifier: MIT
#include "platform/posix_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/posix_files.h"
#include "platform/posix_names.h"
#include "platform/posix_rights.h"
#include "platform/save_names.h"

namespace platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

// Looks at the lock name at most this often in one take; past it the name
// is changing faster than any saver changes it.
constexpr int kMaxRounds = 1000;
constexpr int kCreateAttempts = 100;
constexpr std::chrono::milliseconds kLongestPause{50};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in the directory names the file `st` describes, itself.
bool names(int directory, const std::string& name, const struct stat& st) {
  struct stat now {};
  return ::fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, st);
}

bool namesOpen(int directory, const std::string& name, int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && names(directory, name, st);
}

// A refusal for lack of permission, in the library's words.
bool denied(IoError& error, std::string reason) {
  error.kind = IoError::Kind::Permission;
  error.step = "lock";
  error.code = EACCES;
  error.reason = std::move(reason);
  return false;
}

// A pause between looks that grows to kLongestPause, never past `deadline`.
class Pause {
 public:
  explicit Pause(Clock::time_point deadline) : deadline_(deadline) {}
  // False when the deadline has come.
  bool wait() {
    const auto now = Clock::now();
    if (now >= deadline_) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(next_, deadline_ - now));
    next_ = std::min(next_ * 2, kLongestPause);
    return true;
  }

 private:
  Clock::time_point deadline_;
  std::chrono::milliseconds next_{1};
};

std::string randomTempName(const SaveTarget& target) {
  return tempPrefix(target.name, target.nameMax) + randomTempLetters();
}

// The configuration's rights, that the lock's follow; a configuration not
// made yet gets what a new file in its directory would get.
struct Config {
  bool exists = false;
  FileRights rights;
};

bool readConfig(const SaveTarget& target, Config& config, IoError& error) {
  const int directory = static_cast<int>(target.directory);
  Fd fd(::openat(directory, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // A writer who may not read it still has its rights looked at.
  if (!fd.valid() && (errno == EACCES || errno == EPERM)) {
    fd = Fd(::openat(directory, target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!fd.valid()) {
    if (errno != ENOENT) return fail(error, "lock", errno);
    config.exists = false;
    config.rights = newFileRights(directory);
    return true;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(error, "lock", errno);
  if (!S_ISREG(st.st_mode)) return refuse(error, "lock", target.path() + " is not a regular file");
  config.exists = true;
  rightsOf(fd.get(), st, config.rights);
  return true;
}

// Only a user who may write the configuration makes or replaces its lock:
// opening it for writing tells, access lists included (the file is not
// changed). Anyone else could make a lock of their own to hold.
bool mayWrite(const SaveTarget& target, const Config& config, const std::string& shown, IoError& error) {
  if (!config.exists) return true;
  const Fd probe(::openat(static_cast<int>(target.directory), target.name.c_str(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (probe.valid()) return true;
  if (errno == EACCES || errno == EPERM) {
    return refuse(error, "lock", "this user may not write " + target.path() + ", so may not make its lock " + shown);
  }
  return fail(error, "lock", errno);
}

// The file at the lock name, open: for writing where this user may (the
// descriptor that is locked), else only to know it by.
struct Found {
  Fd fd;
  bool writable = false;
  bool leased = false;  // not writable for a lease its owner holds on it
  struct stat st {};
  FileRights rights;
};

// Whether the lock `fd` with rights `rights` fits `config`; where the lock
// has no list but would need one, whether its file system keeps lists
// decides, which only then is asked.
bool fitsConfig(int directory, const FileRights& config, int fd, const FileRights& rights) {
  const bool shared = sharedDirectory(directory, config.gid);
  return lockFits(config, rights, true, shared) ||
         (!rights.acl && !keepsLists(fd) && lockFits(config, rights, false, shared));
}

enum class Seen { Absent, Found, Changed, Failed };

Seen look(const SaveTarget& target, const std::string& name, const std::string& shown, Found& found, IoError& error) {
  const int directory = static_cast<int>(target.directory);
  struct stat st {};
  if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Seen::Absent;
    fail(error, "lock", errno);
    return Seen::Failed;
  }
  if (S_ISLNK(st.st_mode)) {
    refuse(error, "lock", shown + " is a symbolic link");
    return Seen::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    refuse(error, "lock", shown + " is not a regular file");
    return Seen::Failed;
  }
  // For writing where this user may; else only to know it by, which keeps
  // its identity from being given to another file while it is looked at.
  found.fd = Fd(::openat(directory, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  found.writable = found.fd.valid();
  if (!found.writable) {
    // A lease, which only the file's owner may take, keeps it from being
    // opened for writing; it is judged by its rights as any other.
    found.leased = errno == EWOULDBLOCK;
    if (errno != EACCES && errno != EPERM && !found.leased) {
      if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return Seen::Changed;
      fail(error, "lock", errno);
      return Seen::Failed;
    }
    found.fd = Fd(::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!found.fd.valid()) return Seen::Changed;
  }
  struct stat opened {};
  if (::fstat(found.fd.get(), &opened) != 0 || !sameFile(opened, st)) return Seen::Changed;
  found.st = opened;
  rightsOf(found.fd.get(), opened, found.rights);
  return Seen::Found;
}

// Whether the lock's rights, read again from its descriptor, fit the
// configuration's as it is now; false with `error` set when either cannot
// be read.
bool fitsNow(const SaveTarget& target, const Found& found, bool& fits, IoError& error) {
  Config config;
  if (!readConfig(target, config, error)) return false;
  struct stat st {};
  if (::fstat(found.fd.get(), &st) != 0) return fail(error, "lock", errno);
  FileRights rights;
  rightsOf(found.fd.get(), st, rights);
  fits = !config.exists || fitsConfig(static_cast<int>(target.directory), config.rights, found.fd.get(), rights);
  return true;
}

enum class Wait { Held, Moved, TimedOut, Failed };

// Waits for flock on the open lock file until `deadline`. Between tries it
// looks whether the name still names that file and, where `mustFit`,
// whether its rights still fit: a lock that stops fitting is replaced, not
// waited for. `waited` tells whether it was taken only after a wait.
Wait waitFor(const SaveTarget& target, const std::string& name, const Found& found, bool mustFit,
             Clock::time_point deadline, bool& waited, IoError& error) {
  const int directory = static_cast<int>(target.directory);
  Pause pause(deadline);
  waited = false;
  for (;;) {
    if (::flock(found.fd.get(), LOCK_EX | LOCK_NB) == 0) return Wait::Held;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      fail(error, "lock", errno);
      return Wait::Failed;
    }
    if (!pause.wait()) return Wait::TimedOut;
    waited = true;
    if (!names(directory, name, found.st)) return Wait::Moved;
    bool fits = true;
    if (mustFit && !fitsNow(target, found, fits, error)) return Wait::Failed;
    if (!fits) return Wait::Moved;
  }
}

enum class Made { Made, Taken, Failed };

// Gives the new lock file `fd` the rights of a lock of `config`. Where
// `mustFit`, the configuration exists and every saver will judge the lock
// against it: one that would not fit is refused, since the next saver
// would replace it without waiting while this one holds it.
bool giveLockRights(const SaveTarget& target, int fd, const FileRights& config, bool mustFit, IoError& error) {
  if (!makeWritersOnly(fd, config, error)) return false;
  if (!mustFit) return true;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(error, "lock", errno);
  FileRights rights;
  rightsOf(fd, st, rights);
  if (fitsConfig(static_cast<int>(target.directory), config, fd, rights)) return true;
  return refuse(error, "lock",
                "a lock file made by this user would not let in exactly those who may write " + target.path());
}

// Makes a lock file at `at` that fits `config` (checked where `mustFit`), locked before it has that
// name, so that it is never seen without its rights nor free: unnamed and
// linked in where the system allows, else under a private name first.
// Taken: something has that name, or the private name went meanwhile.
Made makeAt(const SaveTarget& target, const std::string& at, const FileRights& config, bool mustFit, Fd& out,
            IoError& error) {
  const int directory = static_cast<int>(target.directory);
  Fd unnamed(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (unnamed.valid()) {
    if (!giveLockRights(target, unnamed.get(), config, mustFit, error)) return Made::Failed;
    if (::flock(unnamed.get(), LOCK_EX | LOCK_NB) != 0) {
      fail(error, "lock", errno);
      return Made::Failed;
    }
    if (nameUnnamed(unnamed.get(), directory, at)) {
      out = std::move(unnamed);
      return Made::Made;
    }
    if (errno == EEXIST) return Made::Taken;
    if (errno == EACCES) {
      fail(error, "lock", errno);
      return Made::Failed;
    }
    // Not nameable here (no /proc for an unprivileged process): a named
    // file after all.
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    fail(error, "lock", errno);
    return Made::Failed;
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    // Of the temporary files' pattern, so that one a killed save left is
    // swept with theirs.
    const std::string own = randomTempName(target);
    Fd made(::openat(directory, own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!made.valid()) {
      if (errno == EEXIST) continue;
      fail(error, "lock", errno);
      return Made::Failed;
    }
    const bool ready = giveLockRights(target, made.get(), config, mustFit, error) &&
                       (::flock(made.get(), LOCK_EX | LOCK_NB) == 0 || fail(error, "lock", errno));
    const bool linked = ready && ::linkat(directory, own.c_str(), directory, at.c_str(), 0) == 0;
    const int code = errno;
    ::unlinkat(directory, own.c_str(), 0);
    if (linked) {
      out = std::move(made);
      return Made::Made;
    }
    if (!ready) return Made::Failed;
    if (code == EEXIST || code == ENOENT) return Made::Taken;
    fail(error, "lock", code);
    return Made::Failed;
  }
  refuse(error, "lock", "no free name for a new lock file in " + target.directoryPath);
  return Made::Failed;
}

// The name under which the replacement of the file `st` describes is made:
// one for each file, so that its replacers meet there.
std::string claimName(const SaveTarget& target, const struct stat& st) {
  char identity[48];
  std::snprintf(identity, sizeof identity, ".lock.%llx.%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return besideName(target.name, identity, 0, target.nameMax);
}

std::string cannotMake(const SaveTarget& target, const std::string& shown, bool missing) {
  return (missing ? shown + " is missing" : shown + " does not let in exactly those who may write " + target.path()) +
         ", and this user may not make files in " + target.directoryPath +
         (missing ? " to make it" : " to make it anew") +
         ": a save by a user who may (the directory's owner, say) makes it, and then this user's saves work; "
         "`iniconf share --group GROUP` run by the directory's owner lets every member save";
}

enum class Claim { Taken, Busy, Cleared };

// What stands at the claim name `claim`, which this saver could not make:
// a replacement that another saver is making, or one that a killed save
// left, when it is a regular file of one link that fits `config` as a new
// lock does; such a file is taken (Taken) when it is free and the name
// still names it, else waited for (Busy). Anything else is no saver's:
// a file that does not fit (a saver's made before the configuration's
// rights changed, or one planted by a user who may no longer write
// there), a link, a FIFO, a directory. It loses the name at once, without
// being opened or waited for (its holder may be a user who may no longer
// write the configuration), and the caller looks again (Cleared). Only
// the name goes: a directory that is not empty is moved aside, under a
// temporary file's name, with what it holds.
Claim takeClaim(const SaveTarget& target, const std::string& claim, const FileRights& config, Fd& out) {
  const int directory = static_cast<int>(target.directory);
  struct stat st {};
  if (::fstatat(directory, claim.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Claim::Cleared : Claim::Busy;
  }
  bool fits = false;
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
    const Fd known(::openat(directory, claim.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (!known.valid() || ::fstat(known.get(), &opened) != 0 || !sameFile(opened, st)) return Claim::Cleared;
    FileRights rights;
    rightsOf(known.get(), opened, rights);
    fits = fitsConfig(directory, config, known.get(), rights);
  }
  if (!fits) {
    if (S_ISDIR(st.st_mode)) {
      if (::unlinkat(directory, claim.c_str(), AT_REMOVEDIR) == 0) return Claim::Cleared;
      const std::string aside = randomTempName(target);
      return ::renameat2(directory, claim.c_str(), directory, aside.c_str(), RENAME_NOREPLACE) == 0 || errno == ENOENT
                 ? Claim::Cleared
                 : Claim::Busy;
    }
    return ::unlinkat(directory, claim.c_str(), 0) == 0 || errno == ENOENT ? Claim::Cleared : Claim::Busy;
  }
  Fd other(::openat(directory, claim.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!other.valid()) return errno == ENOENT ? Claim::Cleared : Claim::Busy;
  struct stat now {};
  if (::fstat(other.get(), &now) != 0 || !sameFile(now, st)) return Claim::Cleared;
  if (::flock(other.get(), LOCK_EX | LOCK_NB) != 0) return Claim::Busy;
  if (!names(directory, claim, st)) return Claim::Cleared;
  out = std::move(other);
  return Claim::Taken;
}

enum class Replace { Replaced, Busy, Again, Failed };

// Replaces the lock file `found`, which does not fit, by a new one that
// fits `config`, left locked in `fresh`. Busy: another saver is replacing
// it. Again: the lock name changed meanwhile.
Replace replace(const SaveTarget& target, const std::string& name, const std::string& shown, const Found& found,
                const FileRights& config, bool mustFit, Fd& fresh, IoError& error) {
  const int directory = static_cast<int>(target.directory);
  const std::string claim = claimName(target, found.st);
  Fd candidate;
  const Made made = makeAt(target, claim, config, mustFit, candidate, error);
  if (made == Made::Failed) {
    if (error.kind == IoError::Kind::Permission) denied(error, cannotMake(target, shown, false));
    return Replace::Failed;
  }
  if (made == Made::Taken) {
    const Claim claimed = takeClaim(target, claim, config, candidate);
    if (claimed == Claim::Busy) return Replace::Busy;
    if (claimed == Claim::Cleared) return Replace::Again;
  }
  // The lock name can change only by a replacement of the file it names,
  // made by the owner of that file's claim, which is this saver: so while it
  // still names the file judged (kept open, its identity cannot be reused),
  // the rename replaces that file and nothing else.
  if (!names(directory, name, found.st)) {
    ::unlinkat(directory, claim.c_str(), 0);
    return Replace::Again;
  }
  if (::renameat(directory, claim.c_str(), directory, name.c_str()) != 0) {
    const int code = errno;
    ::unlinkat(directory, claim.c_str(), 0);
    if (code == EPERM || code == EACCES) {
      // A directory with the sticky bit: only the lock's owner, the
      // directory's and root may take the name from the file.
      denied(error, shown + " does not let in exactly those who may write " + target.path() +
                        ", and this user may not replace it: in " + target.directoryPath +
                        " only a file's owner may remove it, so a save by root or by the directory's owner "
                        "makes it anew, and then this user's saves work");
      return Replace::Failed;
    }
    fail(error, "lock", code);
    return Replace::Failed;
  }
  if (!namesOpen(directory, name, candidate.get())) return Replace::Again;
  fresh = std::move(candidate);
  return Replace::Replaced;
}

int timedOut(IoError& error, const std::string& shown, std::chrono::milliseconds timeout) {
  refuse(error, "lock",
         "another program has held " + shown + " for " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s");
  error.code = ETIMEDOUT;
  return -1;
}

}  // namespace

int takeLock(const SaveTarget& target, std::chrono::milliseconds timeout, IoError& error) {
  const int directory = static_cast<int>(target.directory);
  const std::string name = lockName(target.name, target.nameMax);
  const std::string shown = target.directoryPath + "/" + name;
  const auto deadline = Clock::now() + timeout;
  Pause busy(deadline);
  for (int round = 0; round < kMaxRounds; ++round) {
    Config config;
    if (!readConfig(target, config, error)) return -1;
    Found found;
    const Seen seen = look(target, name, shown, found, error);
    if (seen == Seen::Failed) return -1;
    if (seen == Seen::Changed) continue;
    if (seen == Seen::Absent) {
      if (!mayWrite(target, config, shown, error)) return -1;
      Fd made;
      const Made result = makeAt(target, name, config.rights, config.exists, made, error);
      if (result == Made::Taken) continue;  // another saver made it meanwhile: theirs is used
      if (result == Made::Failed) {
        if (error.kind == IoError::Kind::Permission) denied(error, cannotMake(target, shown, true));
        return -1;
      }
      if (namesOpen(directory, name, made.get())) return made.release();
      continue;
    }

    // Where the configuration is not made yet there is nothing to follow:
    // the lock is used as it is.
    const bool rightsFit = !config.exists || fitsConfig(directory, config.rights, found.fd.get(), found.rights);
    if (rightsFit && found.st.st_nlink == 1) {
      if (found.leased) {
        // Its owner may write the configuration: waited for as a holder.
        if (!busy.wait()) return timedOut(error, shown, timeout);
        continue;
      }
      if (!found.writable) {
        denied(error, "this user may not open " + shown + ", which lets in those who may write " + target.path());
        return -1;
      }
      bool waited = false;
      const Wait wait = waitFor(target, name, found, true, deadline, waited, error);
      if (wait == Wait::TimedOut) return timedOut(error, shown, timeout);
      if (wait == Wait::Failed) return -1;
      if (wait == Wait::Moved) continue;
      // Held: still the file the name names? And, after a wait, still of
      // one link and fitting? One taken at once was judged a moment ago; a
      // link added since makes others wait for it before they replace it.
      if (!names(directory, name, found.st)) continue;
      if (waited) {
        bool fits = false;
        struct stat st {};
        if (!fitsNow(target, found, fits, error)) return -1;
        if (!fits || ::fstat(found.fd.get(), &st) != 0 || st.st_nlink != 1) continue;
      }
      if (!config.exists && !fitsConfig(directory, config.rights, found.fd.get(), found.rights)) {
        // The first save gives the configuration these rights: the lock is
        // made anew to fit them while it is held, so that the saves after
        // this one find a lock that fits. Where it cannot be, this one is
        // used as it is.
        Fd fresh;
        IoError ignored;
        if (replace(target, name, shown, found, config.rights, false, fresh, ignored) == Replace::Replaced) {
          return fresh.release();
        }
      }
      return found.fd.release();
    }

    // Replaced. One that fits but has other links may be a lock that a
    // saver holds, so it is taken first. One that does not fit is taken
    // where it is free, else replaced as it is: whoever holds it may be a
    // user whom the configuration no longer lets write, who kept it open.
    if (found.writable) {
      if (rightsFit) {
        bool waited = false;
        const Wait wait = waitFor(target, name, found, false, deadline, waited, error);
        if (wait == Wait::TimedOut) return timedOut(error, shown, timeout);
        if (wait == Wait::Failed) return -1;
        if (wait == Wait::Moved || !names(directory, name, found.st)) continue;
      } else if (found.st.st_nlink == 1 && ::flock(found.fd.get(), LOCK_EX | LOCK_NB) == 0 &&
                 !names(directory, name, found.st)) {
        continue;
      }
    }
    if (!mayWrite(target, config, shown, error)) return -1;
    Fd fresh;
    const Replace replaced = replace(target, name, shown, found, config.rights, true, fresh, error);
    if (replaced == Replace::Replaced) return fresh.release();
    if (replaced == Replace::Failed) return -1;
    if (replaced == Replace::Busy && !busy.wait()) {
      // A replacement takes a moment: one that lasts this long is held by
      // a writer that does not let go, or stands where this user may not
      // remove it.
      refuse(error, "lock",
             target.directoryPath + "/" + claimName(target, found.st) + " stands in the way of making " + shown +
                 " anew: another program holds it, or this user may not remove it");
      return -1;
    }
  }
  refuse(error, "lock", shown + " keeps changing");
  return -1;
}

}  // namespace platform::posix
