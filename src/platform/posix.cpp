// The platform layer on POSIX systems: no registry, no Windows version query.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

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

// Temporary files are named ".<base>.tmp-<pid>-<n>".
std::string tempPrefix(const std::string& target) {
  // Built piece by piece: GCC's -O3 misreads "." + base + ".tmp-" as an
  // overlapping copy (-Wrestrict).
  std::string prefix = ".";
  prefix += baseOf(target);
  prefix += ".tmp-";
  return prefix;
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

  bool readFile(const std::string& path, std::string& contents) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        return false;
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    contents = std::move(text);
    return true;
  }

  bool fileExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  // Tries every prefix; what counts is that the whole path is a directory
  // at the end (a parent may refuse a mkdir and still be there).
  bool makeDirectories(const std::string& dir) override {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
      if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0777);
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool createTempBeside(const std::string& target, std::string& tempPath, FileId& file) override {
    static std::atomic<unsigned> counter{0};
    const std::string dir = directoryOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate =
          dir + "/" + tempPrefix(target) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        tempPath = std::move(candidate);
        file = fd;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  bool openForRewrite(const std::string& target, FileId& file) override {
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    file = fd;
    return true;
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

  void copyPermissions(const std::string& from, const std::string& to) override {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return;
    // Ownership can only be kept by a privileged process; the mode always.
    if (::chown(to.c_str(), st.st_uid, st.st_gid) != 0) {
      // Not permitted for ordinary users: the file keeps the saver's owner.
    }
    ::chmod(to.c_str(), st.st_mode & 07777);
  }

  void removeStaleTemps(const std::string& target) override {
    const std::string dir = directoryOf(target);
    const std::string prefix = tempPrefix(target);
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      const bool running = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
      if (!running) ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(listing);
  }

  bool replace(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    // Make the rename itself durable; a directory that cannot be synced
    // still holds the new file.
    const int dirFd = ::open(directoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
    return true;
  }

  void remove(const std::string& path) override { ::unlink(path.c_str()); }
};

}  // namespace

Platform& system() {
  static PosixPlatform instance;
  return instance;
}

}  // namespace platform
