// The platform layer on POSIX systems: no registry, no Windows version query.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/temp_name.h"

namespace platform {
namespace {

// A temporary file this old belongs to no save that still runs: a save
// writes its file in well under a second.
constexpr std::time_t kStaleTempSeconds = 10 * 60;
constexpr int kMaxLinkDepth = 40;
constexpr std::size_t kReadSlack = 64 * 1024;

std::string directoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomLetters() {
  // The kernel's generator: one cheap call, where the processor's random
  // instruction that std::random_device may use is slow on some machines.
  unsigned char bytes[kTempRandomLength];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t r = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got < sizeof bytes) {
    std::random_device device;
    for (; got < sizeof bytes; ++got) bytes[got] = static_cast<unsigned char>(device());
  }
  return tempLetters(bytes);
}

FileStamp stampFrom(const struct stat& st) {
  FileStamp stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The mode a new file gets: 0666 less the process's umask, which can only
// be read by setting it, so it is read from the kernel where it tells.
mode_t newFileMode() {
  mode_t mask = 022;
  bool known = false;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        known = true;
        break;
      }
    }
    std::fclose(status);
  }
  if (!known) {
    mask = ::umask(022);
    ::umask(mask);
  }
  return 0666 & ~mask;
}

// Copies the attributes of the file at `from`, read by path (reading
// cannot be turned against anyone), onto the open `to`.
void copyExtendedAttributes(const char* from, int to) {
  ssize_t size = ::llistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::llistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (std::size_t i = 0; i < static_cast<std::size_t>(size);) {
    const char* name = names.data() + i;
    i += std::strlen(name) + 1;
    const ssize_t length = ::lgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length) + 1);
    const ssize_t got = ::lgetxattr(from, name, value.data(), value.size());
    if (got < 0) continue;
    // An attribute this user may not set (another's security label, say)
    // stays behind; the mode and the group are kept all the same.
    ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
  }
}

class PosixPlatform final : public Platform {
 public:
  long queryRegistryString(const char*, const char*, char*, std::uint32_t) override { return kRegKeyNotOpened; }

  OsFamily osFamily() override { return OsFamily::QueryFailed; }

  std::optional<std::string> environment(const char* name) override {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  ReadResult readFile(const std::string& path, std::string& contents, FileStamp& stamp, std::string& reason) override {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return ReadResult::Missing;
      reason = std::strerror(errno);
      return ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      reason = std::strerror(errno);
      return ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
      reason = S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file";
      return ReadResult::Failed;
    }
    // Read straight into the text, sized as the file is; a file that grows
    // meanwhile is read to its end all the same.
    // With room for a little more, so that the few names and entries an
    // edit adds do not make the document copy the whole text to grow it.
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size) + kReadSlack);
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    char more[4096];
    for (;;) {
      // Into the text while it has room; past that, through a small buffer,
      // so that the end is found without making room for more.
      const bool inText = got < text.size();
      const ssize_t n =
          inText ? ::read(fd.get(), text.data() + got, text.size() - got) : ::read(fd.get(), more, sizeof more);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        reason = std::strerror(errno);
        return ReadResult::Failed;
      }
      if (!inText) text.append(more, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    contents = std::move(text);
    stamp = stampFrom(st);
    return ReadResult::Read;
  }

  FileStamp stampOf(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FileStamp{};
    return stampFrom(st);
  }

  bool saveTarget(const std::string& path, std::string& target) override {
    std::string at = path;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
      struct stat st {};
      if (::lstat(at.c_str(), &st) != 0) {
        if (errno != ENOENT) return false;
        target = std::move(at);
        return true;
      }
      if (S_ISREG(st.st_mode)) {
        target = std::move(at);
        return true;
      }
      if (!S_ISLNK(st.st_mode)) return false;
      std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
      const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
      if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return false;
      link.resize(static_cast<std::size_t>(n));
      at = link.front() == '/' ? link : directoryOf(at) + "/" + link;
    }
    return false;
  }

  // Tries every prefix; what counts is that the whole path is a directory
  // at the end (a parent may refuse a mkdir and still be there).
  bool makeDirectories(const std::string& dir) override {
    struct stat existing {};
    if (::stat(dir.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return true;
    for (std::size_t i = 1; i <= dir.size(); ++i) {
      if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0777);
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool lock(const std::string& target, FileId& lock) override {
    std::string lockPath = directoryOf(target) + "/.";
    lockPath += baseOf(target);
    lockPath += ".lock";
    // Read access is all flock needs, so every user who may save the file
    // can open the lock file whoever made it; it holds no data.
    int raw = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (raw < 0 && errno == EACCES) {
      // A directory that takes no new file: the file itself is locked, which
      // serves the rewrite in place that a save then makes.
      raw = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    Fd fd(raw);
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 07777) != 0644 && st.st_uid == ::geteuid()) ::fchmod(fd.get(), 0644);
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    lock = fd.release();
    return true;
  }

  void unlock(FileId lock) override {
    if (lock != kInvalidFile) ::close(static_cast<int>(lock));
  }

  bool createTempBeside(const std::string& target, std::string& tempPath, FileId& file) override {
    const std::string stem = directoryOf(target) + "/" + tempPrefix(baseOf(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = stem + randomLetters();
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        tempPath = std::move(candidate);
        file = fd;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  bool writeAll(FileId file, const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(static_cast<int>(file), data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool flush(FileId file) override { return ::fsync(static_cast<int>(file)) == 0; }

  bool close(FileId file) override { return ::close(static_cast<int>(file)) == 0; }

  void copyMetadata(const std::string& from, FileId file) override {
    const int to = static_cast<int>(file);
    // `from` is the file being replaced, links already resolved: what it
    // has is read by path, and everything is set through the descriptor.
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      // A new file: what any file this process makes would get.
      ::fchmod(to, newFileMode());
      return;
    }
    // The owner can be kept only by a privileged process; the group by any
    // member of it. Ownership goes first, since a change of it clears the
    // set-id bits of the mode.
    if (::fchown(to, st.st_uid, st.st_gid) != 0 && ::fchown(to, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Not a member of the group: the file gets this user's group.
    }
    ::fchmod(to, st.st_mode & 07777);
    // After the mode: an access control list sets the group bits of the
    // mode to its mask, which is how the old file had them.
    try {
      copyExtendedAttributes(from.c_str(), to);
    } catch (...) {
      // No memory for the attributes' names or values: the file keeps its
      // mode and group without them.
    }
  }

  void removeStaleTemps(const std::string& target) override {
    const std::string prefix = tempPrefix(baseOf(target));
    DIR* listing = ::opendir(directoryOf(target).c_str());
    if (listing == nullptr) return;
    // Nothing in the loop allocates, so nothing can leave the listing open.
    const int dirFd = ::dirfd(listing);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
      if (!isTempName(entry->d_name, prefix)) continue;
      struct stat st {};
      if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || now - st.st_mtime < kStaleTempSeconds) continue;
      ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(listing);
  }

  bool replace(const std::string& from, const std::string& to) override {
    const int dirFd = ::open(directoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (::rename(from.c_str(), to.c_str()) != 0) {
      if (dirFd >= 0) ::close(dirFd);
      return false;
    }
    // Make the rename itself durable; a directory that cannot be synced
    // still holds the new file.
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    return true;
  }

  void remove(const std::string& path) override { ::unlink(path.c_str()); }

  bool openForRewrite(const std::string& target, FileId& file, std::uint64_t& size) override {
    Fd fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    file = fd.release();
    return true;
  }

  bool reserve(FileId file, std::uint64_t oldSize, std::uint64_t size) override {
    if (size <= oldSize) return true;
    const int fd = static_cast<int>(file);
    const int status = ::posix_fallocate(fd, static_cast<off_t>(oldSize), static_cast<off_t>(size - oldSize));
    if (status == 0) return true;
    bool reserved = false;
    if (status == EOPNOTSUPP || status == ENOSYS || status == EINVAL) {
      // A file system that cannot reserve: the room is taken by writing
      // zeros past the end, which the rewrite then covers.
      static const char zeros[65536] = {};
      reserved = true;
      for (std::uint64_t at = oldSize; at < size && reserved;) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, size - at));
        const ssize_t n = ::pwrite(fd, zeros, part, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) reserved = false;
        at += n > 0 ? static_cast<std::uint64_t>(n) : 0;
      }
      if (reserved) reserved = ::fdatasync(fd) == 0;
    }
    if (!reserved) {
      // Whatever part was taken goes again; the text before the old end
      // was never touched.
      if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
        // The file stays longer, with zeros after its old text.
      }
    }
    return reserved;
  }

  bool rewind(FileId file) override { return ::lseek(static_cast<int>(file), 0, SEEK_SET) == 0; }

  bool truncate(FileId file, std::uint64_t size) override {
    return ::ftruncate(static_cast<int>(file), static_cast<off_t>(size)) == 0;
  }
};

}  // namespace

Platform& system() {
  static PosixPlatform instance;
  return instance;
}

}  // namespace platform
